#!/bin/bash
# zebimg against lh5 on the same compressed stream, and info over many files.
#
#   bench/zebimg_bench.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds zebimg and lh5 (default: build). The commands run RUNS
# times each (default 30), taking turns, every output a new file; the best
# and the median whole run in milliseconds, and the best against lh5 d's.
# The diskette is a 1.44 MB DOS diskette about 70% full of mixed files
# (text, then programs).
#   info x1000      zebimg info of 1000 compressed image files (header and map)
#   lh5 d           lh5 d of the file's stream (its bytes after the 208 of
#                   header and map) into a new file beside it
#   convert to raw  zebimg convert of the file to a new raw image beside it
#   info --dos      zebimg info --dos of the file (decodes it, walks the FAT)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-30}
zebimg=$build/zebimg
lh5=$build/lh5
for tool in "$zebimg" "$lh5"; do
    [ -x "$tool" ] || { echo "no $tool (ninja -C $build)" >&2; exit 1; }
done
for tool in mkfs.fat mcopy; do
    PATH="$PATH:/usr/sbin:/sbin" command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Files copied into the image until it is about `percent` full.
fill() {  # image percent source-dirs...
    local img=$1 percent=$2; shift 2
    local size; size=$(stat -c %s "$img")
    local limit=$((size * percent / 100)) used=0 n=0
    while IFS= read -r -d '' f; do
        local s; s=$(stat -c %s "$f")
        [ "$s" -gt 0 ] && [ "$s" -lt 200000 ] || continue
        [ $((used + s)) -le "$limit" ] || continue
        n=$((n + 1))
        mcopy -n -i "$img" "$f" "::/F$(printf '%05d' $n).BIN" 2>/dev/null || continue
        used=$((used + s))
    done < <(find "$@" -type f ! -name '*.gz' ! -name '*.xz' ! -name '*.bz2' -print0 2>/dev/null | sort -z)
}

mkfs.fat -C disk.img 1440 >/dev/null
fill disk.img 35 /usr/share/common-licenses /usr/include/c++
fill disk.img 70 /usr/bin
"$zebimg" convert --compress disk.img disk.zeb
tail -c +209 disk.zeb > disk.stream
"$lh5" d disk.stream disk.back
cmp -s disk.img disk.back || { echo "lh5 d does not give the diskette back" >&2; exit 1; }

mkdir many
for i in $(seq 1 1000); do cp disk.zeb "many/$(printf '%04d' "$i").zeb"; done

# Runs interleaved, each output new; the best and the median of RUNS.
python3 - "$zebimg" "$lh5" "$runs" <<'PY'
import os, statistics, subprocess, sys, time
zebimg, lh5, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
commands = [  # name, command, its output
    ("info x1000", [zebimg, "info"] + sorted("many/" + f for f in os.listdir("many")), None),
    ("lh5 d", [lh5, "d", "disk.stream", "out.bin"], "out.bin"),
    ("convert to raw", [zebimg, "convert", "disk.zeb", "out.img"], "out.img"),
    ("info --dos", [zebimg, "info", "--dos", "disk.zeb"], None),
]
times = {name: [] for name, _, _ in commands}
for _ in range(runs):
    for name, command, output in commands:
        if output and os.path.exists(output):
            os.remove(output)
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        times[name].append((time.perf_counter() - start) * 1000)
if open("out.img", "rb").read() != open("disk.img", "rb").read():
    sys.exit("convert does not give the diskette back")
print(f"1.44 MB diskette, {os.path.getsize('disk.zeb')} bytes compressed; {runs} runs each")
print(f"{'':16} {'best ms':>8} {'median':>8} {'x lh5 d':>8}")
base = min(times["lh5 d"])
for name, _, _ in commands:
    t = times[name]
    ratio = "" if name == "info x1000" else f"{min(t) / base:8.2f}"
    print(f"{name:16} {min(t):8.1f} {statistics.median(t):8.1f} {ratio}")
PY
