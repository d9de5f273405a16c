#!/usr/bin/env bash
# Builds the benchmarks and runs them (or the ones named) against their peer tools.
# Usage: bash scripts/bench.sh [name ...]   e.g. bash scripts/bench.sh vmdk_read
# Scratch files go to $BENCH_DIR (default: a folder under /tmp), removed afterwards;
# BUILD_JOBS sets the parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DVEK_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j "${BUILD_JOBS:-$(nproc)}"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for target in build/bench/bench/*_bench; do
    [ -x "$target" ] && names+=("$(basename "$target" _bench)")
  done
fi
for name in "${names[@]}"; do
  echo "=== $name ==="
  scratch=$(mktemp -d "${BENCH_DIR:-/tmp}/vek_bench_XXXXXX")
  "build/bench/bench/${name}_bench" "$scratch" || status=$?
  rm -rf "$scratch"
done
exit ${status:-0}
