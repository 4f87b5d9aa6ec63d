#!/bin/bash
# Seeds for fuzz_fat12: the first sectors (boot sector, FATs, root and a
# few clusters) of diskettes made with the FAT tools.
#   seed_fuzz_fat12.sh CORPUS_DIR [BUILD_DIR]
set -euo pipefail
corpus=$1
mkdir -p "$corpus"
export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1
command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null || exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Hello, diskette\r\n' >"$work/hello.txt"
head -c 3000 /dev/zero | tr '\0' 'x' >"$work/big.bin"
make_seed() {  # name kilobytes mkfs-options...
    local name=$1 kb=$2
    shift 2
    mkfs.fat -C "$@" "$work/$name.img" "$kb" >/dev/null
    mcopy -i "$work/$name.img" "$work/hello.txt" ::HELLO.TXT
    mcopy -i "$work/$name.img" "$work/big.bin" ::BIG.BIN
    mmd -i "$work/$name.img" ::SUB
    mcopy -i "$work/$name.img" "$work/hello.txt" ::SUB/INNER.TXT
    mlabel -i "$work/$name.img" ::SEED
    head -c 24576 "$work/$name.img" >"$corpus/seed_$name"
}
make_seed hd144 1440
make_seed dd720 720
make_seed jpn2hd 1232 -F 12 -S 1024 -s 1 -f 2 -r 192 -g 2/8 -M 0xFE
