#!/usr/bin/env bash
# Installs what is missing and builds the program (release build in build/).
# Targets named after the options are built alone (e.g. velmora32); default:
# all, which includes the tests when GoogleTest is installed.
#
#   bash scripts/build.sh [--tests | --sanitize | --tsan] [TARGET...]
#
#   --tests     the test command's build: installs the test packages too and
#               builds the tests, in the same build/ as the run command, so
#               what the run command built is not built again
#   --sanitize  the tests in build-asan/, with AddressSanitizer and UBSan,
#               without the strip encoder (as where jpegint.h is missing)
#   --tsan      the tests in build-tsan/, with ThreadSanitizer
#
# Every build treats warnings as errors (the program builds warning-free
# with Debian 12's compilers); VELMORA_WERROR=OFF in the environment turns
# that off for a compiler that warns about more. VELMORA_WINDOW=OFF builds
# the terminal program alone, without Qt, X or Wayland (and without tests),
# in build-terminal/, configured as CI configures it (.ci/run): build/ keeps
# the window program and the tests.
# Ninja runs one compiler per core (nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
window=${VELMORA_WINDOW:-ON}
dir=build; lists=(); extra=()
if [ "$window" = OFF ]; then
  # As a machine without Qt would configure it: CMake does not even look for it.
  dir=build-terminal; extra=(-DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON --no-warn-unused-cli)
else
  lists=(window)
fi
case ${1:-} in
  --tests) lists+=(test); extra+=(-DBUILD_TESTING=ON); shift ;;
  # -O1 and line tables only: quicker to compile than -O2 -g, and still
  # enough for a sanitizer's report to name the line.
  --sanitize) dir=build-asan; lists+=(test)
    extra=(-DBUILD_TESTING=ON -DVELMORA_SANITIZE=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
           "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DVELMORA_JPEG_STRIPS=OFF); shift ;;
  --tsan) dir=build-tsan; lists+=(test)
    extra=(-DBUILD_TESTING=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG -fsanitize=thread"
           "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG -fsanitize=thread"
           -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread); shift ;;
esac
bash scripts/setup.sh "${lists[@]}"
# The run and test commands configure build/ alike (none of these options
# changes a compiler flag between them), so the test command's build reuses
# every object the run command made.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR="${VELMORA_WERROR:-ON}" \
  -DVELMORA_WINDOW="$window" "${extra[@]}" >/dev/null
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
