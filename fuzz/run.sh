#!/usr/bin/env bash
# Builds the fuzz target with clang and runs it for SECONDS (default 60),
# seeded with the BMP suite's good and bad files. New inputs go to a scratch
# corpus (kept between runs), findings to build-fuzz/findings/.
#
#   bash fuzz/run.sh [SECONDS]
#
# Environment: VELMORA_TESTDATA (the test data folder, default tests/data),
# VELMORA_FUZZ_BUILD (default build-fuzz), VELMORA_WERROR (ON: warnings are
# errors, as the test command builds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
testdata=${VELMORA_TESTDATA:-$root/tests/data}
build=${VELMORA_FUZZ_BUILD:-$root/build-fuzz}

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$root/fuzz" -B "$build" -G Ninja \
  -DVELMORA_WERROR="${VELMORA_WERROR:-OFF}" >/dev/null
if ! out=$(cmake --build "$build" -j "$(nproc)" --target velmora_bmp_fuzz 2>&1); then
  echo "$out" >&2
  exit 1
fi

mkdir -p "$build/corpus" "$build/findings"
# -rss_limit_mb: no input needs more than a few MiB (nothing is held whole,
# run-length pictures included), so a run that needs more than this holds on
# to memory it should have let go.
"$build/velmora_bmp_fuzz" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$build/findings/" \
  "$build/corpus" "$testdata/bmpsuite/g" "$testdata/bmpsuite/b"
