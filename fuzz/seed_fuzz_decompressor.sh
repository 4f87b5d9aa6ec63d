#!/bin/bash
# Seeds for fuzz_decompressor: streams of every dictionary size made by lh5
# from a few kinds of input, plus the empty stream and a one-symbol block.
set -euo pipefail
corpus=$1
build=$2
ninja -C "$build" lh5 >/dev/null
lh5=$build/lh5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
cat "$here"/*.cpp "$here"/*.sh > "$tmp/text"
head -c 30000 "$lh5" > "$tmp/program"
head -c 20000 /dev/zero | tr '\0' 'x' > "$tmp/run"
head -c 3000 /dev/urandom > "$tmp/random"
: > "$tmp/empty"
printf 'AA' > "$tmp/pair"
for f in text program run random empty pair; do
    for b in 10 11 12 13; do
        "$lh5" c -b "$b" "$tmp/$f" "$corpus/seed-$f-$b"
    done
done
