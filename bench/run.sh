#!/usr/bin/env bash
# Side-by-side benchmark: velmora32 (without a display) against cjpeg and
# ImageMagick on the same files, in one run, with hyperfine for wall time and
# /usr/bin/time -v for peak memory. Prints a Markdown table of ratios.
#
#   bash bench/run.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-7}
bash "$root/scripts/setup.sh" >/dev/null
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target velmora32 >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
gen="python3 $root/bench/genbmp.py"
$gen 24 6000 4000 "$work/big24.bmp"
$gen 8 6000 4000 "$work/big8.bmp"
mkdir "$work/many"
$gen 24 640 480 "$work/many/p%03d.bmp" 200

velmora="env -u DISPLAY -u WAYLAND_DISPLAY $root/build/velmora32"

# hyperfine NAME_A CMD_A NAME_B CMD_B ... -> JSON in $work/$1.json
time_pair() {
  local tag=$1; shift
  local args=()
  while [ $# -gt 0 ]; do args+=(-n "$1" "$2"); shift 2; done
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/$tag.json" "${args[@]}" >/dev/null
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

time_pair big24 velmora32 "$velmora /q80 /a $work/big24.bmp" \
                cjpeg "cjpeg -quality 80 -baseline -outfile $work/big24.c.jpg $work/big24.bmp"
time_pair big8 velmora32 "$velmora /q80 /a $work/big8.bmp" \
               cjpeg "cjpeg -quality 80 -baseline -outfile $work/big8.c.jpg $work/big8.bmp"
mkdir -p "$work/mog"
time_pair many velmora32 "$velmora /q80 /a $work/many/*.bmp" \
               "cjpeg loop" "for f in $work/many/*.bmp; do cjpeg -quality 80 -baseline -outfile \${f%.bmp}.c.jpg \$f; done" \
               mogrify "mogrify -path $work/mog -format jpg -quality 80 $work/many/*.bmp"

mem_v24=$(peak_kib $velmora /q80 /a "$work/big24.bmp")
mem_c24=$(peak_kib cjpeg -quality 80 -baseline -outfile "$work/big24.c.jpg" "$work/big24.bmp")
mem_v8=$(peak_kib $velmora /q80 /a "$work/big8.bmp")
mem_c8=$(peak_kib cjpeg -quality 80 -baseline -outfile "$work/big8.c.jpg" "$work/big8.bmp")
mem_vm=$(peak_kib $velmora /q80 /a "$work"/many/*.bmp)

python3 - "$work" <<PY
import json, os, sys
work = sys.argv[1]
def med(tag):
    return {r["command"]: r["median"] for r in json.load(open(f"{work}/{tag}.json"))["results"]}
def size(p): return os.path.getsize(p)
b24, b8, many = med("big24"), med("big8"), med("many")
mib = 1024 * 1024
budget24 = (size(f"{work}/big24.bmp") + size(f"{work}/big24.jpg")) / 1024 + 40 * 1024
budget8 = (size(f"{work}/big8.bmp") + size(f"{work}/big8.jpg")) / 1024 + 40 * 1024
print("| case | velmora32 | peer | wall-time ratio | target |")
print("|---|---|---|---|---|")
print(f"| 6000 x 4000, 24-bit, q80 | {b24['velmora32']*1000:.0f} ms | cjpeg {b24['cjpeg']*1000:.0f} ms | {b24['velmora32']/b24['cjpeg']:.2f} | <= 0.50 |")
print(f"| 6000 x 4000, 8-bit, q80 | {b8['velmora32']*1000:.0f} ms | cjpeg {b8['cjpeg']*1000:.0f} ms | {b8['velmora32']/b8['cjpeg']:.2f} | <= 0.60 |")
print(f"| 200 x 640 x 480, 24-bit | {many['velmora32']*1000:.0f} ms | cjpeg loop {many['cjpeg loop']*1000:.0f} ms | {many['velmora32']/many['cjpeg loop']:.2f} | <= 0.20 |")
print(f"| 200 x 640 x 480, 24-bit | {many['velmora32']*1000:.0f} ms | mogrify {many['mogrify']*1000:.0f} ms | {many['velmora32']/many['mogrify']:.2f} | |")
print()
print("| case | velmora32 peak | cjpeg peak | ratio | budget (bitmap + JPEG + 40 MiB) |")
print("|---|---|---|---|---|")
print(f"| 6000 x 4000, 24-bit | {int('$mem_v24')/1024:.0f} MiB | {int('$mem_c24')/1024:.0f} MiB | {int('$mem_v24')/int('$mem_c24'):.2f} | {budget24/1024:.0f} MiB |")
print(f"| 6000 x 4000, 8-bit | {int('$mem_v8')/1024:.0f} MiB | {int('$mem_c8')/1024:.0f} MiB | {int('$mem_v8')/int('$mem_c8'):.2f} | {budget8/1024:.0f} MiB |")
print(f"| 200 files | {int('$mem_vm')/1024:.0f} MiB | | | |")
PY
