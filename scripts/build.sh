#!/usr/bin/env bash
# Installs what is missing and builds the program (release build in build/).
# With --sanitize: the AddressSanitizer + UBSan build in build-asan/. Targets
# named after the options are built alone (e.g. velmora32); default: all.
#
#   bash scripts/build.sh [--sanitize] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=build; extra=()
if [ "${1:-}" = "--sanitize" ]; then dir=build-asan; extra=(-DVELMORA_SANITIZE=ON); shift; fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$dir" "${targets[@]}"
