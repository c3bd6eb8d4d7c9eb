#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the unit and
# gui tests once more under AddressSanitizer and UBSan, and fuzzes for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j2
bash scripts/build.sh --sanitize
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j2 -L 'unit|gui'
# A short fuzzing run of the bitmap loader and the encoder (clang, libFuzzer).
bash fuzz/run.sh 60
