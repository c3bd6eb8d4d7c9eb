#!/usr/bin/env bash
# The README's test command. Installs what is missing (the test packages
# too), builds the tests beside the run command's build (build/, warnings as
# errors, nothing built twice) and runs every quick test; then builds the unit
# and gui tests with AddressSanitizer and UBSan, as a machine without libjpeg's
# internal header builds them (no strip encoder), and runs them again; runs
# the image and batch tests under ThreadSanitizer, fuzzes the bitmap loader and
# the encoder for a minute, and last runs the soak tests (label soak: minutes
# each). Ends with a line of each step's wall and CPU time and one summary line:
# the CTest results and the fuzzer's run count, or the step that failed.
#
# A step is a `begin "NAME"` line and its commands; `summary+=(...)` adds to
# the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
logs=$(mktemp -d "${TMPDIR:-/tmp}/velmora-test-XXXXXX")
jobs=$(nproc)
step="" summary=() times=() started=$SECONDS
# The CPU time (user + system) of every finished child of this shell so far,
# in clock ticks: /proc's cutime and cstime (fields 16 and 17), read without a
# subshell, which would count its own children only.
ticks=$(getconf CLK_TCK)
children_cpu() {
  local stat
  read -r stat </proc/$$/stat
  stat=${stat##*) }  # after the command's name, which may hold blanks
  read -r -a fields <<<"$stat"
  cpu_now=$(( fields[13] + fields[14] ))
}
children_cpu; cpu_started=$cpu_now
# "1m5s" of whole seconds.
span() { echo "$(( $1 / 60 ))m$(( $1 % 60 ))s"; }
# Ends the step before (its wall and CPU time go into the times line) and
# names the next.
begin() {
  children_cpu
  [ -z "$step" ] || times+=("$step $(span $(( SECONDS - started ))) (CPU $(span $(( (cpu_now - cpu_started) / ticks ))))")
  step=$1 started=$SECONDS cpu_started=$cpu_now
}
finish() {
  local status=$?
  [ "$status" -eq 0 ] || summary+=("FAILED: $step (exit status $status)")
  [ "$status" -ne 0 ] || begin ""
  rm -rf "$logs"
  local line="" part
  for part in "${times[@]}"; do line+="${line:+, }$part"; done
  children_cpu
  echo "test.sh: times (wall, CPU user + system): $line; whole: $(span $SECONDS) (CPU $(span $(( cpu_now / ticks ))))"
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
# the programs they start. It is also the build of a machine without
# libjpeg's internal header (-DVELMORA_JPEG_STRIPS=OFF: every picture on one
# thread), so that configuration is built and tested without a build of its
# own; build/ and the fuzzer test the strip encoder.
begin "sanitizer build, without the strip encoder"
bash scripts/build.sh --sanitize tests_unit tests_gui
begin "unit and gui tests under ASan and UBSan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" -L 'unit|gui' -E '_NOT_BUILT$' \
  | tee "$logs/ctest-asan"
summary+=("unit and gui under ASan and UBSan, no strip encoder: $(ctest_result "$logs/ctest-asan")")

# The image and batch tests under ThreadSanitizer: the strips' helpers, the
# look-ahead's workers and the flush run beside the batch's thread there.
# Memory budgets and the lease-break timings skip (see the tests).
begin "ThreadSanitizer build"
bash scripts/build.sh --tsan tests_image tests_batch
begin "image and batch tests under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$jobs" -E '_NOT_BUILT$' | tee "$logs/ctest-tsan"
summary+=("image and batch tests under TSan: $(ctest_result "$logs/ctest-tsan")")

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
