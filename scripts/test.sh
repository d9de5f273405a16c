#!/usr/bin/env bash
# Installs what is missing, runs the fuzz targets for a bounded time, then builds and runs
# every test twice: a normal build and an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
failures=() failed_logs=()

# What failed is told again at the very end, where a log's last lines show it.
summary() {
  local code=$?
  echo "=== summary ==="
  [ "$code" -ne 0 ] && [ ${#failures[@]} -eq 0 ] && failures+=("a build or set-up step (exit $code)")
  if [ ${#failures[@]} -eq 0 ]; then
    echo "all fuzz targets and both test suites passed"
    return
  fi
  printf 'FAILED: %s\n' "${failures[@]}"
  for log in "${failed_logs[@]}"; do
    printf '%s\n' "--- last lines of $log" "$(tail -n 25 "$log")"
  done
  exit 1
}
trap summary EXIT
bash scripts/install-deps.sh
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One fuzz target at a time per CPU, each for its whole time on a core of its own.
fuzz_one() {
  local target=$1 name corpus seeds
  name=$(basename "$target")
  corpus=build/test-fuzz/corpus-$name
  mkdir -p "$corpus"
  seeds=tests/fuzz/seeds/${name%_fuzz}
  [ -d "$seeds" ] || seeds=""
  # Each target's lines are printed in one piece, never mixed with another's. An input that
  # runs a minute hangs: the slowest take a few seconds under the sanitizers, several times
  # that on a loaded machine, which must not pass for a hang.
  if ! "$target" -max_total_time="${FUZZ_SECONDS:-45}" -rss_limit_mb=2048 -timeout=60 \
       -print_final_stats=1 "$corpus" $seeds > "build/test-fuzz/$name.log" 2>&1; then
    printf '%s\n' "=== fuzz $name (${FUZZ_SECONDS:-45} s) failed ===" \
      "$(tail -n 60 "build/test-fuzz/$name.log")"
    return 1
  fi
  printf '%s\n' "=== fuzz $name (${FUZZ_SECONDS:-45} s) ===" "$(tail -n 3 "build/test-fuzz/$name.log")"
}

fuzz_failed() {
  failures+=("fuzz target $1")
  failed_logs+=("build/test-fuzz/$1.log")
}

if compgen -G "tests/fuzz/*_fuzz.cpp" >/dev/null; then
  echo "=== fuzz build ==="
  CC=clang CXX=clang++ cmake -S . -B build/test-fuzz -DCMAKE_BUILD_TYPE=Debug -DVEK_FUZZ=ON >/dev/null
  cmake --build build/test-fuzz -j "$jobs" --target fuzz_targets
  running=() names=()
  for target in build/test-fuzz/tests/*_fuzz; do
    if [ ${#running[@]} -ge "$jobs" ]; then
      wait "${running[0]}" || fuzz_failed "${names[0]}"
      running=("${running[@]:1}") names=("${names[@]:1}")
    fi
    fuzz_one "$target" &
    running+=($!) names+=("$(basename "$target")")
  done
  for i in "${!running[@]}"; do
    wait "${running[$i]}" || fuzz_failed "${names[$i]}"
  done
fi

for variant in normal sanitize; do
  dir=build/test-$variant
  # Line tables only: stack traces keep their lines at a fraction of the compile time; the
  # sanitizers at -O1, their usual level, run the kill matrices about twice as fast as -O0.
  # The test files themselves at -O0: their time is spent in the library and the support code,
  # and the sanitizers at -O1 double their compile time.
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE=OFF -DVEK_TEST_FILE_OPTIONS=-O0
         "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
  [ "$variant" = sanitize ] && flags=(-DCMAKE_BUILD_TYPE=Debug -DVEK_SANITIZE=ON -DVEK_TEST_FILE_OPTIONS=-O0
                                      "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1")
  echo "=== $variant build ==="
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $variant tests ==="
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs"; then
    failures+=("$variant tests: $(tr '\n' ' ' < "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true)")
  fi
done

exit 0
