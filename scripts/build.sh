#!/usr/bin/env bash
# Installs what is missing and builds the program (release build in build/).
# Targets named after the options are built alone (e.g. velmora32); default:
# all, which includes the tests when GoogleTest is installed.
#
#   bash scripts/build.sh [--tests | --sanitize] [TARGET...]
#
#   --tests     the test command's build: installs the test packages too,
#               builds the tests, and treats warnings as errors
#   --sanitize  the same in build-asan/, with AddressSanitizer and UBSan
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build; lists=(); extra=()
case ${1:-} in
  --tests) lists=(test); extra=(-DVELMORA_TESTS=ON -DVELMORA_WERROR=ON); shift ;;
  --sanitize) dir=build-asan; lists=(test); extra=(-DVELMORA_TESTS=ON -DVELMORA_WERROR=ON -DVELMORA_SANITIZE=ON); shift ;;
esac
bash scripts/setup.sh "${lists[@]}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$dir" "${targets[@]}"
