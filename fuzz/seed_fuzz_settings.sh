#!/bin/bash
# Seeds for fuzz_settings: ZEB.INI files as the configuration utility
# writes them (text mode), the default record, one with a line end in its
# path, one cut short, and one with an end-of-file byte inside.
#   seed_fuzz_settings.sh CORPUS_DIR [BUILD_DIR]
set -euo pipefail
corpus=$1
mkdir -p "$corpus"
python3 - "$corpus" <<'PY'
import os, struct, sys
corpus = sys.argv[1]

def record(words, mask, path):
    out = struct.pack("<21h", *words) + mask.ljust(14, b"\0")[:14] + path.ljust(32, b"\0")[:32]
    assert len(out) == 88
    return out

def text_mode(b):
    return b.replace(b"\n", b"\r\n")

default = record([0] * 21, b"*.*", b"C:")
chosen = record([1, 1, 0, 1, 1, 1, 3, 1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 9], b"*.IMG", b"C:\\IMAGES\\\x93\xfa\x96\x7b")
odd = record([7, -1, 2, 3, 0x0A0A, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5], b"*.*\nX", b"A:\\\r\n\x1a")
seeds = {
    "default": text_mode(default),
    "chosen": text_mode(chosen),
    "odd": text_mode(odd),
    "short": text_mode(chosen)[:50],
    "eof-inside": text_mode(default)[:30] + b"\x1a" + text_mode(chosen)[30:],
    "long": text_mode(chosen) * 3,
}
for name, data in seeds.items():
    with open(os.path.join(corpus, "seed-" + name), "wb") as f:
        f.write(data)
PY
