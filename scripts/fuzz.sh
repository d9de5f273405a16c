#!/usr/bin/env bash
# Long fuzz runs: builds the fuzz targets with clang as scripts/test.sh does, then runs every
# target for SECONDS (default 600) with several workers, on the corpus and seed folders that
# scripts/test.sh uses. Inputs that crash, leak or time out are kept in
# build/test-fuzz/crashes/<target>/; the workers' logs in build/test-fuzz/runs/<target>/.
# Exits non-zero when a target fails.
#
#   bash scripts/fuzz.sh [SECONDS]
#   FUZZ_WORKERS  parallel workers per target (default 4)
#   FUZZ_TARGETS  names of the targets to run, e.g. "volume_fuzz" (default: all)
#   BUILD_JOBS    parallel build jobs (default: all cores)
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-600}
workers=${FUZZ_WORKERS:-4}
for number in "$seconds" "$workers"; do
  if ! [[ "$number" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: bash scripts/fuzz.sh [SECONDS]  (SECONDS and FUZZ_WORKERS: whole numbers above 0)" >&2
    exit 2
  fi
done
bash scripts/install-deps.sh
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

build=$root/build/test-fuzz
echo "=== fuzz build ==="
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVEK_FUZZ=ON >/dev/null
cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}" --target fuzz_targets

failed=()
for source in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  target=$build/tests/$name
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then
    continue
  fi
  corpus=$build/corpus-$name
  crashes=$build/crashes/$name
  runs=$build/runs/$name
  mkdir -p "$corpus" "$crashes"
  rm -rf "$runs" && mkdir -p "$runs"
  folders=("$corpus")   # new inputs go to the first folder
  if [ -d "$root/tests/fuzz/seeds/${name%_fuzz}" ]; then
    folders+=("$root/tests/fuzz/seeds/${name%_fuzz}")
  fi
  echo "=== fuzz $name ($seconds s, $workers workers) ==="
  # Each job writes fuzz-<n>.log into the folder it starts in.
  if (cd "$runs" && "$target" -jobs="$workers" -workers="$workers" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 \
        -artifact_prefix="$crashes/" "${folders[@]}" > "$runs/driver.log" 2>&1); then
    grep -h -E '^Done [0-9]+ runs' "$runs"/fuzz-*.log || true
  else
    failed+=("$name")
    for log in "$runs"/fuzz-*.log; do
      grep -q -E '^==[0-9]+==|^SUMMARY|^artifact_prefix|Test unit written' "$log" || continue
      echo "--- $log"
      tail -n 60 "$log"
    done
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "=== failed: ${failed[*]}; inputs in $build/crashes/ ==="
  exit 1
fi
echo "=== every target ran clean ==="
