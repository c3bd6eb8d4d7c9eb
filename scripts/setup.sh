#!/usr/bin/env bash
# Installs the Debian packages that are missing: those that building and
# running need (scripts/packages.txt), and those each named list adds
# (scripts/packages.d/LIST.txt: window, test, bench). Packages already present are
# skipped, so a warm machine is quick.
#
#   bash scripts/setup.sh [LIST...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/packages.txt")
for name in "$@"; do
  [ -f "$here/packages.d/$name.txt" ] || { echo "setup.sh: no package list $here/packages.d/$name.txt" >&2; exit 2; }
  lists+=("$here/packages.d/$name.txt")
done
wanted=$(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
