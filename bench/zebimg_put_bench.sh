#!/bin/bash
# zebimg put and get against mcopy doing the same.
#
#   bench/zebimg_put_bench.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds zebimg (default: build). Each command runs RUNS times
# (default 20), zebimg and mcopy in turn; the median whole run in
# milliseconds of each and their ratio.
#   put 100     100 small files (100 to 3000 bytes) into a fresh copy of a
#               blank 1.44 MB image
#   get /       every file of a full 1.44 MB image (files of 1 to 60 KB, a
#               few in a subdirectory) into a new directory
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-20}
zebimg=$build/zebimg
[ -x "$zebimg" ] || { echo "no $zebimg (ninja -C $build)" >&2; exit 1; }
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1
for tool in mkfs.fat mcopy mmd; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkfs.fat -C -F 12 blank.img 1440 >/dev/null
mkdir small
for i in $(seq 1 100); do head -c $((100 + i * 29)) /dev/urandom >"small/f$i.dat"; done
cp blank.img full.img
mmd -i full.img ::SUB
mkdir big
i=0
while :; do
    i=$((i + 1))
    head -c $(((i * 7919) % 60000 + 1000)) /dev/urandom >"big/b$i.bin"
    target=::; [ $((i % 5)) -eq 0 ] && target=::SUB
    mcopy -i full.img "big/b$i.bin" "$target" 2>/dev/null || break
done

# The median of RUNS whole runs of a command, in milliseconds.
median_ms() {
    local times=() start end
    for _ in $(seq 1 "$runs"); do
        start=$(date +%s%N)
        sh -c "$1" >/dev/null 2>&1
        end=$(date +%s%N)
        times+=($(((end - start) / 1000000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'
}

compare() {  # name zebimg-command mcopy-command
    local z m
    z=$(median_ms "$2")
    m=$(median_ms "$3")
    awk -v n="$1" -v z="$z" -v m="$m" 'BEGIN {printf "%-8s zebimg %5d ms  mcopy %5d ms  ratio %.2f\n", n, z, m, m ? z / m : 0}'
}

compare "put 100" "cp blank.img z.img && '$zebimg' put z.img small/*" \
    "cp blank.img m.img && mcopy -i m.img small/* ::"
compare "get /" "rm -rf oz && mkdir oz && '$zebimg' get full.img / oz" \
    "rm -rf om && mkdir om && mcopy -s -n -i full.img '::*' om"
