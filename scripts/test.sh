#!/usr/bin/env bash
# The README's test command. Installs what is missing (the test packages
# too), builds with warnings as errors and runs every test; then builds the
# unit and gui tests with AddressSanitizer and UBSan and runs them again,
# builds and runs the image tests without the strip encoder, runs the image
# and batch tests under ThreadSanitizer, and fuzzes the bitmap loader for a
# minute. Ends with one summary line: each CTest result and the fuzzer's run
# count, or the step that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
logs=$(mktemp -d "${TMPDIR:-/tmp}/velmora-test-XXXXXX")
step="" summary=()
finish() {
  local status=$?
  [ "$status" -eq 0 ] || summary+=("FAILED: $step (exit status $status)")
  rm -rf "$logs"
  local line="" part
  for part in "${summary[@]}"; do line+="${line:+; }$part"; done
  echo "test.sh: $line"
  exit "$status"
}
trap finish EXIT
# CTest's closing line, e.g. "100% tests passed, 0 tests failed out of 295".
ctest_result() { grep -E '^[0-9]+% tests passed' "$1" | tail -n 1 | sed 's/.*passed, //'; }

step="build (warnings as errors)"
bash scripts/build.sh --tests
step="tests (build/)"
ctest --test-dir build --output-on-failure -j2 | tee "$logs/ctest"
summary+=("all tests: $(ctest_result "$logs/ctest")")

# The sanitizer build builds only what it runs: the unit and gui tests and
# the programs they start.
step="sanitizer build"
bash scripts/build.sh --sanitize tests_unit tests_gui
step="unit and gui tests under ASan and UBSan (build-asan/)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j2 -L 'unit|gui' | tee "$logs/ctest-asan"
summary+=("unit and gui under sanitizers: $(ctest_result "$logs/ctest-asan")")

# The image library and its tests as a machine without libjpeg's internal
# header builds them: no strip encoder, every picture on one thread. Only the
# image tests are built, so CTest's placeholders for the other programs are
# left out.
nostrips_step() {
  step="build without the strip encoder (build-nostrips/)"
  cmake -S . -B build-nostrips -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=ON -DVELMORA_WERROR=ON \
    -DVELMORA_JPEG_STRIPS=OFF >/dev/null
  cmake --build build-nostrips --target tests_image
  step="image tests without the strip encoder (build-nostrips/)"
  ctest --test-dir build-nostrips --output-on-failure -j2 -E '_NOT_BUILT$' | tee "$logs/ctest-nostrips"
  summary+=("image tests without the strip encoder: $(ctest_result "$logs/ctest-nostrips")")
}
nostrips_step

# The image and batch tests under ThreadSanitizer: the strips' helpers, the
# look-ahead's workers and the flush run beside the batch's thread there.
# Memory budgets skip (shadow memory is not the program's).
tsan_step() {
  step="ThreadSanitizer build (build-tsan/)"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=ON -DVELMORA_WERROR=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_C_FLAGS="-fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
  local batch=(unit_batch_test unit_batch_flush_test unit_batch_keep_test unit_batch_lookahead_test
               unit_batch_race_test)
  cmake --build build-tsan --target tests_image "${batch[@]}"
  step="image and batch tests under ThreadSanitizer (build-tsan/)"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j2 -E '_NOT_BUILT$' | tee "$logs/ctest-tsan"
  summary+=("image and batch tests under ThreadSanitizer: $(ctest_result "$logs/ctest-tsan")")
}
tsan_step

# A short fuzzing run of the bitmap loader and the encoder (clang, libFuzzer).
step="fuzzing"
VELMORA_WERROR=ON bash fuzz/run.sh 60 2>&1 | tee "$logs/fuzz"
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/fuzz" | tail -n 1)
summary+=("fuzzer: ${runs:-?} runs in 60 s, no findings")
step=""
