#!/bin/bash
# Compressed size and speed of the image-stream codec against lha (-lh5-),
# lhasa and gzip -6 on diskette images this script makes itself.
#
#   bench/codec_bench.sh [BUILD_DIR] [RUNS] [all|images|corpus]
#
# BUILD_DIR holds lh5 (default: build).
#
# images: six made-up images. Every timing is the best of RUNS (default 3)
# whole command runs; MB/s are MB (10^6 bytes) of image per second. Timed
# compressors write to /dev/null, as gzip -c does here.
#
# corpus: the twelve diskettes of bench/codec_corpus.py (CORPUS_SEED, default
# 1). Each round runs every command once on every image, in turns, the
# order of the commands rotating from round to round; 5 * RUNS rounds. It
# prints the medians over the rounds of the CPU time (user + sys) and wall
# time of the whole corpus, each against gzip -6 and lh5 c -j 1, and every
# image's output sizes. BEFORE_LH5=PATH adds an older lh5's c -j 1.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-3}
part=${3:-all}
lh5=$(cd "$build" && pwd)/lh5
[ -x "$lh5" ] || { echo "no lh5 in $build (ninja -C $build lh5)" >&2; exit 1; }
for tool in lhasa gzip mkfs.fat mcopy python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
if [ "$part" != corpus ]; then
    command -v lha >/dev/null || { echo "missing lha" >&2; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Files of a given kind, copied into an image until it is about full enough.
fill() {  # image percent source-dirs...
    local img=$1 percent=$2; shift 2
    local size; size=$(stat -c %s "$img")
    local limit=$((size * percent / 100)) used=0
    while IFS= read -r -d '' f; do
        local s; s=$(stat -c %s "$f")
        [ "$s" -gt 0 ] && [ "$s" -lt 200000 ] || continue
        [ $((used + s)) -le "$limit" ] || continue
        mcopy -n -i "$img" "$f" "::/$(printf '%04d' $((used % 9973)))$(basename "$f" | tr -cd 'a-zA-Z0-9' | head -c 4).$(printf '%03d' $((s % 1000)))" 2>/dev/null || continue
        used=$((used + s))
    done < <(find "$@" -type f ! -name '*.gz' ! -name '*.xz' ! -name '*.bz2' -print0 2>/dev/null | sort -z)
}

make_corpus() {
    mkfs.fat -C empty144.img 1440 >/dev/null
    mkfs.fat -C mixed144.img 1440 >/dev/null
    fill mixed144.img 35 /usr/share/common-licenses /usr/include/c++
    fill mixed144.img 70 /usr/bin
    mkfs.fat -C text720.img 720 >/dev/null
    fill text720.img 90 /usr/share/common-licenses /usr/include /usr/share/doc
    mkfs.fat -C halfrand120.img 1200 >/dev/null
    python3 -c "import random,sys; r=random.Random(4); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range(600000)))" > random.bin
    mcopy -i halfrand120.img random.bin ::/RANDOM.BIN
    python3 -c "import sys; sys.stdout.buffer.write(b'\xf6' * 1474560)" > onebyte144.img
    # 77 cylinders, 2 heads, 8 sectors of 1024 bytes.
    mkfs.fat -C -S 1024 -s 1 -g 2/8 -f 2 -r 192 -M 0xfe jpn2hd.img 1232 >/dev/null
    fill jpn2hd.img 60 /usr/share/doc /usr/lib/x86_64-linux-gnu
}

best() {  # prints the best wall time in seconds of RUNS runs of "$@"
    local t best=""
    for ((i = 0; i < runs; i++)); do
        local s e
        s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N)
        t=$((e - s))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}

rate() {  # bytes nanoseconds
    python3 -c "print(f'{$1 / 1e6 / ($2 / 1e9):8.1f}')"
}

# Wraps a raw -lh5- stream in a level-0 LZH archive so lhasa can read it.
wrap() {  # original stream archive
    python3 - "$1" "$2" "$3" <<'PY'
import struct, sys
def crc16(data):
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
        table.append(c)
    crc = 0
    for b in data:
        crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF]
    return crc
orig = open(sys.argv[1], 'rb').read()
stream = open(sys.argv[2], 'rb').read()
name = b'IMAGE'
body = b'-lh5-' + struct.pack('<IIIBBB', len(stream), len(orig), 0x50000000, 0x20, 0, len(name)) \
    + name + struct.pack('<H', crc16(orig))
open(sys.argv[3], 'wb').write(bytes([len(body), sum(body) & 0xFF]) + body + stream + b'\0')
PY
}

lha_packed() {  # archive: packed size of its only member
    lhasa v "$1" | awk '$0 ~ /-lh[0-9]-/ { print $2; exit }'
}
lha_method() {
    lhasa v "$1" | grep -o -- '-lh[0-9]-' | head -1
}

# The corpus, timed as described at the top.
corpus_bench() {
    python3 "$here/codec_corpus.py" corpus "${CORPUS_SEED:-1}"
    for img in corpus/*.img; do
        "$lh5" c --fast -j 1 "$img" "$img.fast"
        "$lh5" d "$img.fast" "$img.back"
        cmp -s "$img" "$img.back" || { echo "lh5 --fast round trip failed on $img" >&2; exit 1; }
        wrap "$img" "$img.fast" "$img.fast.lzh"
        lhasa -pq "$img.fast.lzh" | cmp -s - "$img" || { echo "lhasa cannot read the --fast stream of $img" >&2; exit 1; }
    done
    python3 - "$lh5" "$((runs * 5))" "${BEFORE_LH5:-}" corpus/*.img <<'PY'
import os, statistics, subprocess, sys, time
lh5, rounds, before, images = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
commands = [
    ("gzip -6", lambda i, o: ["gzip", "-6", "-c", i], True),
    ("lh5 c -j 1", lambda i, o: [lh5, "c", "-j", "1", i, o], False),
    ("lh5 c --fast -j 1", lambda i, o: [lh5, "c", "--fast", "-j", "1", i, o], False),
    ("lh5 c", lambda i, o: [lh5, "c", i, o], False),
    ("lh5 c --fast", lambda i, o: [lh5, "c", "--fast", i, o], False),
]
if before:
    commands.insert(1, ("before: lh5 c -j 1", lambda i, o: [before, "c", "-j", "1", i, o], False))

def timed(argv, to_stdout, out):
    # CPU time as the kernel counts it for the finished child.
    with open(out, "wb") as f:
        start = time.perf_counter()
        p = subprocess.Popen(argv, stdout=f if to_stdout else subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{argv} failed")
    return usage.ru_utime + usage.ru_stime, wall

cpu = {name: [] for name, _, _ in commands}
wall = {name: [] for name, _, _ in commands}
sizes = {name: {} for name, _, _ in commands}
for r in range(rounds + 1):  # the first round warms the caches and is not counted
    order = commands[r % len(commands):] + commands[:r % len(commands)]
    totals = {name: [0.0, 0.0] for name, _, _ in commands}
    for img in images:
        for name, argv, to_stdout in order:
            out = img + ".out-" + str(commands.index((name, argv, to_stdout)))
            c, w = timed(argv(img, out), to_stdout, out)
            totals[name][0] += c
            totals[name][1] += w
            sizes[name][img] = os.path.getsize(out)
    if r > 0:
        for name in totals:
            cpu[name].append(totals[name][0])
            wall[name].append(totals[name][1])

mb = sum(os.path.getsize(i) for i in images) / 1e6
print(f"corpus: {len(images)} images, {mb:.1f} MB; medians of {rounds} rounds, each command once per image in turns")
print(f"{'':20} {'cpu s':>7} {'wall s':>7} {'cpu/gzip':>9} {'wall/gzip':>9} {'cpu/tree':>9} {'bytes':>9} {'/tree':>7}")
gz_cpu, gz_wall = statistics.median(cpu["gzip -6"]), statistics.median(wall["gzip -6"])
tree_cpu = statistics.median(cpu["lh5 c -j 1"])
tree_bytes = sum(sizes["lh5 c -j 1"].values())
for name, _, _ in commands:
    c, w, b = statistics.median(cpu[name]), statistics.median(wall[name]), sum(sizes[name].values())
    print(f"{name:20} {c:7.3f} {w:7.3f} {c / gz_cpu:9.3f} {w / gz_wall:9.3f} {c / tree_cpu:9.3f} {b:9d} {b / tree_bytes:7.4f}")
print()
print(f"{'image':22} {'bytes':>8} {'gzip -6':>8} {'tree':>8} {'--fast':>8} {'fast/tree':>9}")
for img in images:
    g, t, f = sizes["gzip -6"][img], sizes["lh5 c -j 1"][img], sizes["lh5 c --fast -j 1"][img]
    print(f"{os.path.basename(img):22} {os.path.getsize(img):8d} {g:8d} {t:8d} {f:8d} {(f / t - 1) * 100:+8.2f}%")
PY
}

if [ "$part" = corpus ]; then
    corpus_bench
    exit 0
fi

make_corpus

echo "lh5 c runs on $(nproc) threads; c1 is lh5 c -j 1 (the push path, one thread)"
printf '%-16s %9s | %-36s | %-28s | %-10s | %-22s\n' "" "" "lh5 (ours, -b 13)" "lha -o5 (jlha)" "lhasa -p" "gzip -6"
printf '%-16s %9s | %9s %9s %7s %8s | %9s %9s %8s | %10s | %9s %6s %5s\n' \
    image bytes size c-MB/s c1-MB/s d-MB/s size c-MB/s d-MB/s d-MB/s size c-MB/s d-MB/s
for img in empty144.img mixed144.img text720.img halfrand120.img onebyte144.img jpn2hd.img; do
    bytes=$(stat -c %s "$img")
    "$lh5" c "$img" "$img.lh5"
    "$lh5" d "$img.lh5" "$img.back"
    cmp -s "$img" "$img.back" || { echo "lh5 round trip failed on $img" >&2; exit 1; }
    ours=$(stat -c %s "$img.lh5")
    t_c=$(best "$lh5" c "$img" /dev/null)
    t_c1=$(best "$lh5" c -j 1 "$img" /dev/null)
    t_d=$(best "$lh5" d "$img.lh5" /dev/null)

    rm -f "$img.lzh"
    t_lc=$(best sh -c "rm -f '$img.lzh' && lha -ao5q '$img.lzh' '$img'")
    method=$(lha_method "$img.lzh")
    lha_size=$(lha_packed "$img.lzh")
    [ "$method" = "-lh5-" ] || lha_size="$lha_size($method)"
    t_ld=$(best sh -c "lha -pq '$img.lzh' > /dev/null")

    wrap "$img" "$img.lh5" "$img.ours.lzh"
    lhasa -pq "$img.ours.lzh" | cmp -s - "$img" || { echo "lhasa cannot read our stream of $img" >&2; exit 1; }
    t_hd=$(best lhasa -pq "$img.ours.lzh")

    gzip -6 -c "$img" > "$img.gz"
    gz_size=$(stat -c %s "$img.gz")
    t_gc=$(best gzip -6 -c "$img")
    t_gd=$(best gzip -dc "$img.gz")

    printf '%-16s %9d | %9d %9s %7s %8s | %9s %9s %8s | %10s | %9d %6s %5s\n' "$img" "$bytes" \
        "$ours" "$(rate "$bytes" "$t_c")" "$(rate "$bytes" "$t_c1")" "$(rate "$bytes" "$t_d")" \
        "$lha_size" "$(rate "$bytes" "$t_lc")" "$(rate "$bytes" "$t_ld")" \
        "$(rate "$bytes" "$t_hd")" \
        "$gz_size" "$(rate "$bytes" "$t_gc")" "$(rate "$bytes" "$t_gd")"
done

# On a shared machine the best of a few runs can favour either side; lh5 c
# and gzip -6 taken in turns, PAIRS times, show which is faster how often.
pairs=$((runs * 5))
echo
echo "lh5 c against gzip -6, taken in turns $pairs times (median ms, lh5 faster in how many turns)"
for img in empty144.img mixed144.img text720.img halfrand120.img onebyte144.img jpn2hd.img; do
    ours=() theirs=() wins=0
    for ((i = 0; i < pairs; i++)); do
        s=$(date +%s%N); "$lh5" c "$img" /dev/null; e=$(date +%s%N); a=$((e - s))
        s=$(date +%s%N); gzip -6 -c "$img" > /dev/null; e=$(date +%s%N); b=$((e - s))
        ours+=("$a"); theirs+=("$b")
        [ "$a" -le "$b" ] && wins=$((wins + 1))
    done
    median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
    printf '%-16s lh5 %6.1f  gzip %6.1f  %d of %d\n' "$img" \
        "$(python3 -c "print($(median "${ours[@]}") / 1e6)")" \
        "$(python3 -c "print($(median "${theirs[@]}") / 1e6)")" "$wins" "$pairs"
done

if [ "$part" = all ]; then
    echo
    corpus_bench
fi
