#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt (and any list in
# scripts/packages.d/), skipping those already present so a warm machine is quick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
shopt -s nullglob
wanted=$(cat "$here/packages.txt" "$here"/packages.d/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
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
