#!/usr/bin/env bash
# Side-by-side benchmark of velmora32 (`velmora32 /q80 /a`, no display)
# against `cjpeg -quality 80 -baseline` and the other programs that turn
# bitmaps into JPEG files at quality 80 (ImageMagick, GraphicsMagick, vips),
# on inputs it generates itself, with libjpeg-turbo's own compression time
# for the same pixels as the floor: `tjbench FILE 80 -subsamp 420`, one
# thread, the pixels already in memory, time = pixels / its compression
# throughput (every program here writes 4:2:0 at quality 80).
#
# Every case runs twice: once with its files on a tmpfs (compute and memory
# alone; nothing to flush) and once on the disk (velmora32 flushes the JPEG
# files it wrote before it returns; cjpeg does not). The two commands of a
# case run in turn, one run each per round; wall time and CPU time (user +
# sys) are medians over the rounds, the ratios medians of the round-by-round
# ratios, and peak memory is the largest resident set /usr/bin/time reports.
# So the ratios hold where the absolute times do not (a shared or loaded
# machine whose speed drifts during the run).
#
# Cases: start-up, one bitmap of 64 x 48 at 24 bits against cjpeg, writing a
# new JPEG and again with the JPEG there (50 runs of each command a round, as
# one run of a few milliseconds says little); 6000 x 4000 at 24 bits and at 8 bits with a colour table (against
# cjpeg, ImageMagick's convert, GraphicsMagick's gm convert and vips copy);
# 200 bitmaps of 640 x 480 in one run against a cjpeg shell loop, mogrify
# and gm mogrify; a tree of 2000
# bitmaps of 640 x 480 converted with `find | xargs -0 -P 2 -n 200` against one
# process; one bitmap of 30000 x 20000 at 24 bits (1.8 GB), velmora32 alone
# (time and peak memory), skipped when a side lacks the room; run-length
# bitmaps, velmora32 alone (cjpeg reads none): the 8-bit case's picture RLE8
# coded, and a header of 1,080 bytes declaring 65500 x 65500 whose codes end
# at once (time and peak memory against the budget of JPEG + 16 MiB); every
# layout the loader reads (1, 4, 8 bits with and without run-length coding,
# the run-length file ImageMagick writes, 16 and 32 bits with and without bit
# fields, OS/2, top-down) for the same picture, velmora32 on one thread
# against the same picture at 24 bits (CPU time), and against ImageMagick and
# GraphicsMagick where they read it (tmpfs side only); and one 6000 x 4000
# picture on 2 cores against 1 (VELMORA32_THREADS), with the floor.
#
#   bash bench/run.sh [--quick] [--runs N] [--tmpfs DIR] [--disk DIR] [--no-huge]
#
#   --quick     checks the script end to end in about a minute: small sizes
#               (600 x 400, 20 and 40 files of 320 x 240, 3000 x 2000, a
#               run-length header of 6550 x 6550; xargs -n 4), the tmpfs side
#               alone, one round, a short floor measurement; its figures say
#               nothing about speed, so its tables have no targets
#   --runs N    rounds of one timed run of each command, after one warm-up
#               (default 5)
#   --tmpfs DIR a tmpfs folder for the first side (default /dev/shm)
#   --disk DIR  a folder on a disk for the second side (default build/ of
#               the project)
#   --no-huge   leave out the 30000 x 20000 bitmap
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command_line="bash bench/run.sh${*:+ $*}"
quick=0 runs= tmpfs_base=/dev/shm disk_base=$root/build huge=1 disk=1
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --runs) runs=$2; shift ;;
    --tmpfs) tmpfs_base=$2; shift ;;
    --disk) disk_base=$2; shift ;;
    --no-huge) huge=0 ;;
    *) echo "usage: bash bench/run.sh [--quick] [--runs N] [--tmpfs DIR] [--disk DIR] [--no-huge]" >&2; exit 2 ;;
  esac
  shift
done
if [ $quick = 1 ]; then
  big_w=600 big_h=400 small_w=320 small_h=240 many=20 copies=2 huge_w=3000 huge_h=2000 bomb=6550 small_runs=10
  runs=${runs:-1} disk=0 floor_time=(-benchtime 0.2 -warmup 0.05)
else
  big_w=6000 big_h=4000 small_w=640 small_h=480 many=200 copies=10 huge_w=30000 huge_h=20000 bomb=65500 small_runs=50
  floor_time=(-benchtime 2 -warmup 0.5)
fi
runs=${runs:-5}
tree=$((many * copies))
batch=$((tree / 10))   # xargs -n: ten batches for the two processes

say() { echo "$*" >&2; }
bash "$root/scripts/setup.sh" window bench >/dev/null
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target velmora32 >/dev/null

# No display: the terminal front-end, as in a script.
unset DISPLAY WAYLAND_DISPLAY
velmora=$(printf %q "$root/build/velmora32")
# The peers as their Debian packages install them (a convert elsewhere in
# PATH may be a wrapper script).
im_convert=/usr/bin/convert im_mogrify=/usr/bin/mogrify gm=/usr/bin/gm vips=/usr/bin/vips
gen() { python3 "$root/bench/genbmp.py" "$@"; }
q() { printf %q "$1"; }

results=$(mktemp "${TMPDIR:-/tmp}/velmora-bench-results-XXXXXX")
workdirs=()
cleanup() { rm -rf "${workdirs[@]}" "$results" "$results".*; }
trap cleanup EXIT

free_bytes() { df --output=avail -B1 "$1" | tail -n 1 | tr -d ' '; }
mem_available() { echo $(($(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo) * 1024)); }
# room SIDE DIR BYTES: whether DIR can take BYTES more (on a tmpfs they are
# memory as well).
room() {
  local need=$(($3 + $3 / 8 + 64 * 1024 * 1024)) have
  have=$(free_bytes "$2")
  if [ "$1" = tmpfs ]; then
    local mem; mem=$(mem_available)
    [ "$mem" -lt "$have" ] && have=$mem
  fi
  if [ "$have" -lt "$need" ]; then
    say "  skipped: needs $((need >> 20)) MiB, $2 has $((have >> 20)) MiB"
    return 1
  fi
}

# time_group [--small] SIDE CASE NAME_A CMD_A NAME_B CMD_B [NAME CMD ...]
# After one warm-up of each, the commands run in turn, A B C ... A B C ...,
# one hyperfine run each per round, so that a machine whose speed drifts
# (other programs, other guests of the host) slows all alike. Each figure is
# the median over the rounds; the ratios are the medians of the round-by-round
# ratios of A to each other command. One line per tool goes to $results (side
# case tool wall user sys peak status), then one line of ratios per other
# command (side case ratio wall cpu tool).
# --small, for commands of a few milliseconds, where one run says little:
# each command is NAME CMD PREP, and a round is $small_runs runs of each in
# turn with no shell around them (hyperfine -N; PREP runs before each run,
# untimed); a round's figure is the median of its runs, and no peak is taken.
time_group() {
  local small=0 per_round=1
  if [ "$1" = --small ]; then small=1 per_round=$small_runs; shift; fi
  local side=$1 case=$2 json=$results.$1.$2
  shift 2
  local args=() names=() cmds=()
  [ $small = 0 ] || args+=(-N)
  while [ $# -gt 0 ]; do
    args+=(-n "$1" "$2"); names+=("$1"); cmds+=("$2"); shift 2
    if [ $small = 1 ]; then args+=(--prepare "$1"); shift; fi
  done
  say "  hyperfine, $runs round$([ "$runs" -eq 1 ] || echo s) of $per_round run$([ "$per_round" -eq 1 ] || echo s) each: ${names[*]}"
  local r
  hyperfine --style none --ignore-failure --runs 1 "${args[@]}" >/dev/null 2>&1 || say "  a command failed in the warm-up"
  for ((r = 1; r <= runs; r++)); do
    hyperfine --style none --ignore-failure --runs "$per_round" --export-json "$json.$r.json" "${args[@]}" >/dev/null 2>&1 ||
      say "  a command failed in round $r"
  done
  local i
  for i in "${!names[@]}"; do
    local wall user sys peak=- status=-
    # Peak memory: velmora32 and the first peer (cjpeg), which the tables compare.
    [ "$i" -ge 2 ] || [ $small = 1 ] || read -r wall user sys peak status < <(peak "${cmds[$i]}")
    read -r wall user sys < <(python3 - "$json" "$runs" "${names[$i]}" <<'PY'
import json, statistics, sys
base, runs, name = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rounds = [r for k in range(1, runs + 1) for r in json.load(open(f"{base}.{k}.json"))["results"] if r["command"] == name]
# A round's wall time is the median of its runs; hyperfine gives user and
# system time as means over them.
print(statistics.median(statistics.median(r["times"]) for r in rounds),
      *(statistics.median(r[key] for r in rounds) for key in ("user", "system")))
PY
)
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$side" "$case" "${names[$i]}" "$wall" "$user" "$sys" "$peak" "$status" >>"$results"
  done
  python3 - "$json" "$runs" "$side" "$case" "${names[@]}" >>"$results" <<'PY'
import json, statistics, sys
base, runs, side, case, a, *others = sys.argv[1], int(sys.argv[2]), *sys.argv[3:]
rounds = [{x["command"]: x for x in json.load(open(f"{base}.{k}.json"))["results"]} for k in range(1, runs + 1)]
for b in others:
    walls, cpus = [], []
    for r in rounds:
        wa, wb = statistics.median(r[a]["times"]), statistics.median(r[b]["times"])
        if wb > 0: walls.append(wa / wb)
        cb = r[b]["user"] + r[b]["system"]
        if cb > 0: cpus.append((r[a]["user"] + r[a]["system"]) / cb)
    print(side, case, "ratio", statistics.median(walls) if walls else "-", statistics.median(cpus) if cpus else "-", b, sep="\t")
PY
}
# floor SIDE CASE FILE COUNT: libjpeg-turbo's compression time for COUNT
# pictures like FILE, one thread, from its throughput in tjbench's table
# (columns: format, order, subsampling, quality, width, height, compression
# Mpixels/s, ...). One line to $results (side case floor seconds).
floor() {
  local side=$1 case=$2 file=$3 count=$4 line
  line=$(cd "$(dirname "$file")" && tjbench "$file" 80 -subsamp 420 -quiet -nowrite -componly "${floor_time[@]}" 2>&1 |
    awk 'NF >= 7 && $3 == "4:2:0" { line = $0 } END { print line }')
  if [ -z "$line" ]; then say "  tjbench gave no figure"; return 0; fi
  local fields
  read -r -a fields <<<"$line"
  say "  floor: tjbench, ${fields[4]} x ${fields[5]} at ${fields[6]} Mpixels/s"
  printf '%s\t%s\tfloor\t%s\n' "$side" "$case" \
    "$(python3 -c "print($count * ${fields[4]} * ${fields[5]} / (${fields[6]} * 1e6))")" >>"$results"
}
# peak CMD: one run under /usr/bin/time: wall user sys peak-KiB status.
peak() {
  local out; out=$(mktemp "$results.time.XXXXXX")
  /usr/bin/time -f '%e %U %S %M %x' -o "$out" sh -c "$1" >/dev/null 2>&1 || true
  tail -n 1 "$out"
}

run_side() {
  local side=$1 base=$2 work
  work=$(mktemp -d "$base/velmora-bench-XXXXXX")
  workdirs+=("$work")
  local w; w=$(q "$work")
  # On the disk, what generating left unwritten is flushed first, so that the
  # conversions' flush waits for their own files only.
  settle() { [ "$side" = tmpfs ] || sync -f "$work"; }

  say "$side: $work"
  # The floor is the same pixels' compression in memory: measured once, on
  # the first side, and shown for both.
  local with_floor=0
  [ "$side" = "${sides[0]%%=*}" ] && with_floor=1
  say " start-up: one 64 x 48 bitmap, 24-bit"
  gen 24 64 48 "$work/tiny.bmp"; settle
  # A new JPEG each run (the last run's is removed before it, untimed), then
  # the same bitmap again with its JPEG there.
  time_group --small "$side" tiny velmora32 "$velmora /q80 /a $w/tiny.bmp" "rm -f $w/tiny.jpg" \
    cjpeg "cjpeg -quality 80 -baseline -outfile $w/tiny.c.jpg $w/tiny.bmp" "rm -f $w/tiny.c.jpg"
  time_group --small "$side" tiny-again velmora32 "$velmora /q80 /a $w/tiny.bmp" true \
    cjpeg "cjpeg -quality 80 -baseline -outfile $w/tiny.c.jpg $w/tiny.bmp" true
  rm -f "$work"/tiny.*
  local bits
  for bits in 24 8; do
    say " ${big_w} x ${big_h}, ${bits}-bit"
    room "$side" "$work" $((big_w * big_h * bits / 8 * 2)) || continue
    gen $bits $big_w $big_h "$work/big$bits.bmp"; settle
    [ $with_floor = 0 ] || floor "$side" big$bits "$work/big$bits.bmp" 1
    time_group "$side" big$bits velmora32 "$velmora /q80 /a $w/big$bits.bmp" \
      cjpeg "cjpeg -quality 80 -baseline -outfile $w/big$bits.c.jpg $w/big$bits.bmp" \
      ImageMagick "$im_convert $w/big$bits.bmp -quality 80 $w/big$bits.im.jpg" \
      GraphicsMagick "$gm convert $w/big$bits.bmp -quality 80 $w/big$bits.gm.jpg" \
      vips "$vips copy $w/big$bits.bmp '$w/big$bits.vips.jpg[Q=80]'"
    echo -e "$side\tbig$bits\tjpeg-size\t$(stat -c %s "$work/big$bits.jpg")" >>"$results"
    rm -f "$work"/big$bits.*
  done
  say " $many x ${small_w} x ${small_h}, 24-bit"
  if room "$side" "$work" $((many * small_w * small_h * 3 * 2)); then
    mkdir "$work/many" "$work/many.im" "$work/many.gm"
    gen 24 $small_w $small_h "$work/many/p%03d.bmp" $many; settle
    [ $with_floor = 0 ] || floor "$side" many "$work/many/p001.bmp" $many
    time_group "$side" many velmora32 "$velmora /q80 /a $w/many/*.bmp" \
      "cjpeg loop" "for f in $w/many/*.bmp; do cjpeg -quality 80 -baseline -outfile \"\${f%.bmp}.c.jpg\" \"\$f\"; done" \
      "mogrify" "$im_mogrify -path $w/many.im -format jpg -quality 80 $w/many/*.bmp" \
      "gm mogrify" "cd $w/many && $gm mogrify -output-directory ../many.gm -format jpg -quality 80 *.bmp"
    rm -rf "$work/many" "$work"/many.*
  fi
  say " tree of $tree x ${small_w} x ${small_h}, 24-bit"
  if room "$side" "$work" $((tree * small_w * small_h * 3 * 6 / 5)); then
    mkdir -p "$work/tree/0"
    gen 24 $small_w $small_h "$work/tree/0/p%03d.bmp" $many
    local k
    for ((k = 1; k < copies; k++)); do mkdir "$work/tree/$k"; cp "$work"/tree/0/*.bmp "$work/tree/$k/"; done
    settle
    [ $with_floor = 0 ] || floor "$side" tree "$work/tree/0/p001.bmp" $tree
    time_group "$side" tree "one process" "$velmora /q80 /a $w/tree/*/*.bmp" \
      "xargs -P 2" "find $w/tree -name '*.bmp' -print0 | xargs -0 -P 2 -n $batch $velmora /q80 /a"
    rm -rf "$work/tree"
  fi
  say " run-length: ${big_w} x ${big_h} RLE8, and ${bomb} x ${bomb} in 1,080 bytes"
  if room "$side" "$work" $((big_w * big_h * 2 + bomb * bomb / 32)); then
    gen rle8 $big_w $big_h "$work/rle8.bmp"
    gen bomb $bomb $bomb "$work/bomb.bmp"; settle
    say "  velmora32 alone, one run each"
    local c
    for c in rle8 bomb; do
      local wall user sys peak status
      read -r wall user sys peak status < <(peak "$velmora /q80 /a $w/$c.bmp")
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$side" $c velmora32 "$wall" "$user" "$sys" "$peak" "$status" >>"$results"
      [ -f "$work/$c.jpg" ] && echo -e "$side\t$c\tjpeg-size\t$(stat -c %s "$work/$c.jpg")" >>"$results"
    done
    rm -f "$work"/rle8.* "$work"/bomb.*
  fi
  if [ "$side" = tmpfs ]; then
    say " ${big_w} x ${big_h} on 1 and 2 cores, 24-bit"
    if room "$side" "$work" $((big_w * big_h * 3 * 2)); then
      gen 24 $big_w $big_h "$work/cores.bmp"
      time_group "$side" cores "2 cores" "VELMORA32_THREADS=2 $velmora /q80 /a $w/cores.bmp" \
        "1 core" "VELMORA32_THREADS=1 $velmora /q80 /a $w/cores.bmp"
      rm -f "$work"/cores.*
    fi
    say " ${big_w} x ${big_h} in every layout, one thread, against the same picture at 24 bits"
    if room "$side" "$work" $((big_w * big_h * 3 * 4)); then
      gen layout:24 $big_w $big_h "$work/l24.bmp"
      local layout
      for layout in 1 4 rle4 8 rle8 rle8im 16 16bf 32 32bf 32bf10 os2 topdown; do
        # The pictures of 2 and 16 colours are compared with themselves at 24 bits.
        local ref=l24
        case $layout in
          1) ref=lref; gen layout:24of1 $big_w $big_h "$work/lref.bmp" ;;
          4 | rle4) ref=lref; gen layout:24of4 $big_w $big_h "$work/lref.bmp" ;;
        esac
        case $layout in
          8) gen 8 $big_w $big_h "$work/l$layout.bmp" ;;
          rle8) gen rle8 $big_w $big_h "$work/l$layout.bmp" ;;
          rle8im) gen 8 $big_w $big_h "$work/l8im.bmp"; $im_convert "$work/l8im.bmp" -compress RLE "BMP3:$work/l$layout.bmp"; rm -f "$work/l8im.bmp" ;;
          *) gen layout:$layout $big_w $big_h "$work/l$layout.bmp" ;;
        esac
        time_group "$side" "layout-$layout" velmora32 "VELMORA32_THREADS=1 $velmora /q80 /a $w/l$layout.bmp" \
          "24-bit" "VELMORA32_THREADS=1 $velmora /q80 /a $w/$ref.bmp" \
          ImageMagick "$im_convert $w/l$layout.bmp -quality 80 $w/l$layout.im.jpg" \
          GraphicsMagick "$gm convert $w/l$layout.bmp -quality 80 $w/l$layout.gm.jpg"
        # A peer that wrote no JPEG does not read the layout: its time says nothing.
        [ -s "$work/l$layout.im.jpg" ] ||
          printf '%s\t%s\tImageMagick\t-\t-\t-\t-\tfailed\n' "$side" "layout-$layout" >>"$results"
        [ -s "$work/l$layout.gm.jpg" ] ||
          printf '%s\t%s\tGraphicsMagick\t-\t-\t-\t-\tfailed\n' "$side" "layout-$layout" >>"$results"
        rm -f "$work/l$layout".* "$work"/lref.*
      done
      rm -f "$work"/l24.*
    fi
  fi
  if [ $huge = 1 ]; then
    say " ${huge_w} x ${huge_h}, 24-bit"
    local bytes=$(((huge_w * 3 + 3) / 4 * 4 * huge_h))
    if room "$side" "$work" $((bytes + bytes / 4)); then
      gen 24 $huge_w $huge_h "$work/huge.bmp"; settle
      say "  velmora32 alone, one run"
      local wall user sys peak status
      read -r wall user sys peak status < <(peak "$velmora /q80 /a $w/huge.bmp")
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$side" huge velmora32 "$wall" "$user" "$sys" "$peak" "$status" >>"$results"
      [ -f "$work/huge.jpg" ] && echo -e "$side\thuge\tjpeg-size\t$(stat -c %s "$work/huge.jpg")" >>"$results"
      rm -f "$work"/huge.*
    fi
  fi
  rm -rf "$work"
}

fs_type() { stat -f -c %T "$1"; }
sides=()
if [ -d "$tmpfs_base" ] && [ -w "$tmpfs_base" ] && [ "$(fs_type "$tmpfs_base")" = tmpfs ]; then
  sides+=("tmpfs=$tmpfs_base")
else
  say "no tmpfs side: $tmpfs_base is not a writable tmpfs (use --tmpfs DIR)"
fi
mkdir -p "$disk_base"
if [ $disk = 0 ]; then
  say "no disk side: --quick runs the tmpfs side alone"
elif [ "$(fs_type "$disk_base")" = tmpfs ]; then
  say "no disk side: $disk_base is a tmpfs (use --disk DIR)"
else
  sides+=("disk=$disk_base")
fi
for s in "${sides[@]}"; do run_side "${s%%=*}" "${s#*=}"; done

side_info=""
for s in "${sides[@]}"; do side_info+="${side_info:+; }${s%%=*}: ${s#*=} ($(fs_type "${s#*=}"))"; done
python3 - "$results" <<PY
import collections, sys

quick = $quick
rows = collections.defaultdict(dict)   # (side, case) -> tool -> figures
for line in open(sys.argv[1]):
    f = line.rstrip("\n").split("\t")
    if f[2] == "jpeg-size":
        rows[(f[0], f[1])]["jpeg-size"] = int(f[3])
        continue
    if f[2] == "floor":
        rows[(f[0], f[1])]["floor"] = float(f[3])
        continue
    if f[2] == "ratio":
        rows[(f[0], f[1])].setdefault("ratio", {})[f[5]] = {
            "wall": float(f[3]) if f[3] != "-" else None, "cpu": float(f[4]) if f[4] != "-" else None}
        continue
    def num(s):
        try: return float(s)
        except ValueError: return None
    wall, user, sys_, peak = (num(x) for x in f[3:7])
    rows[(f[0], f[1])][f[2]] = {"wall": wall, "cpu": None if user is None or sys_ is None else user + sys_,
                               "peak": None if peak is None else peak / 1024, "status": f[7]}

def ms(v): return "-" if v is None else f"{v * 1000:.0f} ms"
def mib(v): return "-" if v is None else f"{v:.1f} MiB" if v < 10 else f"{v:.0f} MiB"
def ratio(a, b): return "-" if a is None or b is None or b == 0 else f"{a / b:.2f}"
def get(side, case, tool, key):
    return rows.get((side, case), {}).get(tool, {}).get(key)
# The median of the round-by-round ratios of velmora32 (or the case's first
# command) to the peer (inverted: the peer to it).
def paired(side, case, peer, key, inverted=False):
    v = rows.get((side, case), {}).get("ratio", {}).get(peer, {}).get(key)
    return "-" if v is None else f"{(1 / v if inverted else v):.2f}"
# The floor measured on either side (the pixels in memory: the same for both).
def floor(case):
    return next((r["floor"] for (s, c), r in rows.items() if c == case and "floor" in r), None)
def with_ratio(side, case, peer, key):
    v = get(side, case, peer, key)
    return "-" if v is None else f"{ms(v)} ({paired(side, case, peer, key)})"

sides = [s for s in ("tmpfs", "disk") if any(k[0] == s for k in rows)]
big = "${big_w} x ${big_h}"
print("velmora32 benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')")
print("command: $command_line")
print("machine: $(nproc) cores (nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(awk '/^MemTotal:/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo) GiB memory")
print("files: $side_info")
print("velmora32 /q80 /a with DISPLAY and WAYLAND_DISPLAY unset; cjpeg -quality 80 -baseline ($(cjpeg -version 2>&1 | head -n 1)); $($im_convert -version 2>/dev/null | head -n 1 | cut -d' ' -f2-3); $($gm version 2>/dev/null | head -n 1 | cut -d' ' -f1-2); $($vips --version 2>/dev/null); $(hyperfine --version), one warm-up each, then $runs round$([ "$runs" -eq 1 ] || echo s) of one run each in turn; times are medians over the rounds, ratios (in brackets) velmora32's time over the other's, medians of the round-by-round ratios; peaks from /usr/bin/time")
print("floor: libjpeg-turbo's compression of the same pixels in memory, one thread (tjbench FILE 80 -subsamp 420, time = pixels / its throughput); for many files, the count times one file's")
if quick:
    print("--quick: small sizes, tmpfs only, one round: a check of the script, not figures to compare; no targets")
cases = [("big24", f"{big}, 24-bit", ["cjpeg", "ImageMagick", "GraphicsMagick", "vips"], "<= 0.65"),
         ("big8", f"{big}, 8-bit", ["cjpeg", "ImageMagick", "GraphicsMagick", "vips"], "<= 0.8"),
         ("many", "$many x ${small_w} x ${small_h}", ["cjpeg loop", "mogrify", "gm mogrify", None], "wall <= 0.2")]
for key, title in (("wall", "wall"), ("cpu", "CPU (user + system)")):
    print()
    head = f"| case | files on | velmora32 {title} |"
    rule = "|---|---|---|"
    if key == "wall":
        head += " floor | over floor |"
        rule += "---|---|"
    head += " cjpeg | ImageMagick | GraphicsMagick | vips |"
    rule += "---|---|---|---|"
    if key == "wall" and not quick:
        head += " target: over cjpeg (tmpfs) |"
        rule += "---|"
    print(head)
    print(rule)
    for case, label, peers, target in cases:
        for side in sides:
            if (side, case) not in rows: continue
            v = get(side, case, "velmora32", key)
            line = f"| {label} | {side} | {ms(v)} |"
            if key == "wall":
                fl = floor(case)
                line += f" {ms(fl)} | {ratio(v, fl)} |"
            line += "".join(f" {with_ratio(side, case, p, key) if p else ''} |" for p in peers)
            if key == "wall" and not quick:
                line += f" {target if side == 'tmpfs' else ''} |"
            print(line)
print()
print("For $many files: cjpeg in a shell loop (one process per file), ImageMagick's and GraphicsMagick's mogrify one process for all; vips has no command for many files (a shell loop of vips copy costs it its start-up per file).")
print()
print("| case | files on | velmora32 peak | cjpeg peak | ratio |" + ("" if quick else " target: JPEG + 16 MiB |"))
print("|---|---|---|---|---|" + ("" if quick else "---|"))
for case, label, peers, _ in cases:
    for side in sides:
        if (side, case) not in rows: continue
        vp, pp = get(side, case, "velmora32", "peak"), get(side, case, peers[0], "peak")
        size = rows[(side, case)].get("jpeg-size")
        budget = "" if size is None else mib(size / 1048576 + 16)
        print(f"| {label} | {side} | {mib(vp)} | {mib(pp)} | {ratio(vp, pp)} |" + ("" if quick else f" {budget} |"))
if any(k[1] in ("tiny", "tiny-again") for k in rows):
    print()
    print("| start-up: one 64 x 48 bitmap | files on | velmora32 wall | cjpeg wall | wall ratio | velmora32 CPU | cjpeg CPU | CPU ratio |" + ("" if quick else " target: wall over cjpeg (tmpfs) |"))
    print("|---|---|---|---|---|---|---|---|" + ("" if quick else "---|"))
    def ms2(v): return "-" if v is None else f"{v * 1000:.2f} ms"
    for case, label in (("tiny", "a new JPEG"), ("tiny-again", "its JPEG there")):
        for side in sides:
            if (side, case) not in rows: continue
            a = lambda k: get(side, case, "velmora32", k)
            b = lambda k: get(side, case, "cjpeg", k)
            target = "" if quick else f" {'<= 1.3' if side == 'tmpfs' else ''} |"
            print(f"| {label} | {side} | {ms2(a('wall'))} | {ms2(b('wall'))} | {paired(side, case, 'cjpeg', 'wall')} | {ms2(a('cpu'))} | {ms2(b('cpu'))} | {paired(side, case, 'cjpeg', 'cpu')} |{target}")
if any(k[1] == "tree" for k in rows):
    print()
    print("| $tree x ${small_w} x ${small_h} in $copies folders | files on | one process wall | xargs -P 2 wall | wall ratio | floor (one core) | one process over floor | one process CPU | xargs -P 2 CPU | peak (one / -P 2) |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for side in sides:
        if (side, "tree") not in rows: continue
        a = lambda k: get(side, "tree", "one process", k)
        b = lambda k: get(side, "tree", "xargs -P 2", k)
        fl = floor("tree")
        print(f"| find \\\\| xargs -0 -P 2 -n $batch | {side} | {ms(a('wall'))} | {ms(b('wall'))} | {paired(side, 'tree', 'xargs -P 2', 'wall', True)} | {ms(fl)} | {ratio(a('wall'), fl)} | {ms(a('cpu'))} | {ms(b('cpu'))} | {mib(a('peak'))} / {mib(b('peak'))} |")
if any(k[1] in ("rle8", "bomb") for k in rows):
    print()
    print("| run-length, velmora32 alone | files on | wall | CPU | peak | JPEG |" + ("" if quick else " target: JPEG + 16 MiB |") + " exit status |")
    print("|---|---|---|---|---|---|" + ("" if quick else "---|") + "---|")
    for case, label in (("rle8", f"{big}, RLE8"), ("bomb", "${bomb} x ${bomb}, RLE8, 1,080 bytes")):
        for side in sides:
            if (side, case) not in rows: continue
            r = rows[(side, case)]["velmora32"]
            size = rows[(side, case)].get("jpeg-size")
            target = "" if quick else f" {'' if size is None else mib(size / 1048576 + 16)} |"
            print(f"| {label} | {side} | {ms(r['wall'])} | {ms(r['cpu'])} | {mib(r['peak'])} | {mib(None if size is None else size / 1048576)} |{target} {r['status']} |")
if any(k[1] == "cores" for k in rows):
    print()
    print("| one ${big_w} x ${big_h} picture, 24-bit, tmpfs | 2 cores wall | 1 core wall | 2 over 1 (round by round) | floor | 2 cores over floor | 1 core over floor | 2 cores CPU | 1 core CPU |" + ("" if quick else " target: 2 cores over floor |"))
    print("|---|---|---|---|---|---|---|---|---|" + ("" if quick else "---|"))
    for side in sides:
        if (side, "cores") not in rows: continue
        a = lambda k: get(side, "cores", "2 cores", k)
        b = lambda k: get(side, "cores", "1 core", k)
        fl = floor("big24")
        print(f"| {side} | {ms(a('wall'))} | {ms(b('wall'))} | {paired(side, 'cores', '1 core', 'wall')} | {ms(fl)} | {ratio(a('wall'), fl)} | {ratio(b('wall'), fl)} | {ms(a('cpu'))} | {ms(b('cpu'))} |" + ("" if quick else " <= 0.75 |"))
layouts = [k[1][7:] for k in rows if k[1].startswith("layout-")]
if layouts:
    print()
    print("| layout, same picture, one thread, tmpfs | velmora32 CPU | 24-bit CPU | over 24-bit (CPU, round by round) | velmora32 wall | ImageMagick wall | GraphicsMagick wall | peak |" + ("" if quick else " target: over 24-bit |"))
    print("|---|---|---|---|---|---|---|---|" + ("" if quick else "---|"))
    names = {"1": "1-bit", "4": "4-bit", "rle4": "RLE4", "8": "8-bit", "rle8": "RLE8 (runs and literals)",
             "rle8im": "RLE8 written by ImageMagick (runs only)", "16": "16-bit 5-5-5", "16bf": "16-bit bit fields 5-6-5",
             "32": "32-bit", "32bf": "32-bit bit fields 8-8-8, shifted", "32bf10": "32-bit bit fields 10-10-10",
             "os2": "8-bit, OS/2 header", "topdown": "24-bit top-down"}
    for layout in layouts:
        case = "layout-" + layout
        for side in sides:
            if (side, case) not in rows: continue
            v = lambda k: get(side, case, "velmora32", k)
            def peer(tool):
                r = rows[(side, case)].get(tool, {})
                return "-" if r.get("status") not in (None, "0", "-") or r.get("wall") is None else with_ratio(side, case, tool, "wall")
            print(f"| {names.get(layout, layout)} | {ms(v('cpu'))} | {ms(get(side, case, '24-bit', 'cpu'))} | {paired(side, case, '24-bit', 'cpu')} | {ms(v('wall'))} | {peer('ImageMagick')} | {peer('GraphicsMagick')} | {mib(v('peak'))} |" + ("" if quick else " <= 1.15 |"))
if any(k[1] == "huge" for k in rows):
    print()
    print("| ${huge_w} x ${huge_h}, 24-bit, velmora32 alone | files on | wall | CPU | peak | JPEG |" + ("" if quick else " target: JPEG + 16 MiB |") + " exit status |")
    print("|---|---|---|---|---|---|---|" + ("" if quick else "---|"))
    for side in sides:
        if (side, "huge") not in rows: continue
        h = rows[(side, "huge")]["velmora32"]
        size = rows[(side, "huge")].get("jpeg-size")
        target = "" if quick else f" {'' if size is None else mib(size / 1048576 + 16)} |"
        print(f"| one run | {side} | {ms(h['wall'])} | {ms(h['cpu'])} | {mib(h['peak'])} | {mib(None if size is None else size / 1048576)} |{target} {h['status']} |")
PY
