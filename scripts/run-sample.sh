#!/usr/bin/env bash
# The README's run command: installs the packages building and running need
# (scripts/packages.txt) where missing, builds the program (with the window
# program and the manual page, so that `cmake --install build` works next), and
# converts a copy of the sample bitmap (data/sample.bmp) in a fresh temporary
# folder, so the source tree stays as it was. With a display the window shows
# while it converts, then closes (options given); without one the terminal
# front-end reports on standard error. Ends with the JPEG's path.
# VELMORA_WINDOW=OFF builds the terminal program alone, in build-terminal/
# (scripts/build.sh), and runs that one; build/ stays as it was.
#
#   bash scripts/run-sample.sh [OPTIONS...]     (default options: /q80 /a)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" velmora32
dir=build
[ "${VELMORA_WINDOW:-ON}" != OFF ] || dir=build-terminal
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora32-sample-XXXXXX")
cp "$root/data/sample.bmp" "$work/sample.bmp"
[ $# -gt 0 ] || set -- /q80 /a
status=0
(cd "$work" && "$root/$dir/velmora32" "$@" sample.bmp) || status=$?
if [ -f "$work/sample.jpg" ]; then
  echo "JPEG written: $work/sample.jpg"
else
  echo "no JPEG was written (velmora32 exit status $status); see $work" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
