#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it (under Xvfb when no display is set).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVEK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target vek
# The program reads vekmsg.txt and keeps vek.dat in its own folder, build/release/shell.
program=build/release/shell/vek
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$@"
fi
exec "$program" "$@"
