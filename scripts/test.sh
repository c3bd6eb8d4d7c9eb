#!/usr/bin/env bash
# The README's test command. Installs what is missing (the test packages
# too), builds the tests beside the run command's build (build/, warnings as
# errors, nothing built twice) and runs every quick test; then builds the unit
# and gui tests with AddressSanitizer and UBSan and runs them again, fuzzes
# the bitmap loader for a minute, and last runs the soak tests (label soak:
# minutes each). Ends with a line of each step's time and one summary line:
# the CTest results and the fuzzer's run count, or the step that failed.
#
# A step is a `begin "NAME"` line and its commands; `summary+=(...)` adds to
# the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
logs=$(mktemp -d "${TMPDIR:-/tmp}/velmora-test-XXXXXX")
jobs=$(nproc)
step="" summary=() times=() started=$SECONDS
# Ends the step before (its time goes into the times line) and names the next.
begin() {
  [ -z "$step" ] || times+=("$step $(( (SECONDS - started) / 60 ))m$(( (SECONDS - started) % 60 ))s")
  step=$1 started=$SECONDS
}
finish() {
  local status=$?
  [ "$status" -eq 0 ] || summary+=("FAILED: $step (exit status $status)")
  [ "$status" -ne 0 ] || begin ""
  rm -rf "$logs"
  local line="" part
  for part in "${times[@]}"; do line+="${line:+, }$part"; done
  echo "test.sh: times: $line; whole: $(( SECONDS / 60 ))m$(( SECONDS % 60 ))s"
  line=""
  for part in "${summary[@]}"; do line+="${line:+; }$part"; done
  echo "test.sh: $line"
  exit "$status"
}
trap finish EXIT
# CTest's closing line, e.g. "100% tests passed, 0 tests failed out of 295".
ctest_result() { grep -E '^[0-9]+% tests passed' "$1" | tail -n 1 | sed 's/.*passed, //'; }

begin "build"
bash scripts/build.sh --tests
begin "quick tests"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" -LE soak | tee "$logs/ctest"
summary+=("quick tests: $(ctest_result "$logs/ctest")")

# The sanitizer build builds only what it runs: the unit and gui tests and
# the programs they start.
begin "sanitizer build"
bash scripts/build.sh --sanitize tests_unit tests_gui
begin "unit and gui tests under ASan and UBSan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" -L 'unit|gui' | tee "$logs/ctest-asan"
summary+=("unit and gui under sanitizers: $(ctest_result "$logs/ctest-asan")")

# A short fuzzing run of the bitmap loader and the encoder (clang, libFuzzer).
begin "fuzzing"
VELMORA_WERROR=ON bash fuzz/run.sh 60 2>&1 | tee "$logs/fuzz"
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/fuzz" | tail -n 1)
summary+=("fuzzer: ${runs:-?} runs in 60 s, no findings")

# Last, as they take minutes: ten thousand files in one run, hundreds of
# starts on a bare X server.
begin "soak tests"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" -L soak | tee "$logs/ctest-soak"
summary+=("soak tests: $(ctest_result "$logs/ctest-soak")")
