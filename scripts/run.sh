#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it (under Xvfb when no display is set).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVEK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
program=build/release/shell/vek
if [ ! -x "$program" ]; then
  echo "Built the disk library; the program's window is not part of this build yet."
  exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$@"
fi
exec "$program" "$@"
