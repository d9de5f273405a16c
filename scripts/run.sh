#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it (under Xvfb when no display is set).
set -euo pipefail
cd "$(dirname "$0")/.."
# What is done already is not done again at every start: the package check runs once for each
# version of the package list, the configure step once (the build runs it again by itself when
# a CMake file changes).
checked=build/release/.packages-checked
packages=$(sha256sum scripts/install-deps.sh | cut -d ' ' -f 1)
if [ "$(cat "$checked" 2>/dev/null)" != "$packages" ]; then
  bash scripts/install-deps.sh
fi
if [ ! -f build/release/CMakeCache.txt ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVEK_BUILD_TESTS=OFF >/dev/null
fi
cmake --build build/release -j "$(nproc)" --target vek
echo "$packages" > "$checked"
# The program reads vekmsg.txt and keeps vek.dat in its own folder, build/release/shell.
program=build/release/shell/vek
if [ -z "${DISPLAY:-}" ]; then
  # A window on a hidden display is easy to forget: say where it is and how it ends.
  display=99
  while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
    display=$((display + 1))
  done
  Xvfb ":${display}" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null' EXIT
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display}" ] && break
    sleep 0.1
  done
  DISPLAY=":${display}" "$program" "$@" &
  vek=$!
  # Started in the background, the program would ignore Ctrl+C: it is passed on.
  trap 'kill "$vek" 2>/dev/null; exit 130' INT TERM
  echo "No DISPLAY: VEK runs on the hidden display :${display} (Xvfb), process ${vek}."
  echo "Stop it with Ctrl+C, or: kill ${vek}"
  status=0
  wait "$vek" || status=$?
  exit "$status"
fi
exec "$program" "$@"
