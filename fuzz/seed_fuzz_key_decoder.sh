#!/bin/bash
# Seeds for fuzz_key_decoder: what terminals send for the keys the system
# knows (xterm, vt220, rxvt and linux console forms, modifiers), UTF-8 text
# of an input method, Esc alone, and sequences split across reads.
#   seed_fuzz_key_decoder.sh CORPUS_DIR [BUILD_DIR]
set -euo pipefail
corpus=$1
mkdir -p "$corpus"
python3 - "$corpus" <<'PY'
import os, sys
corpus = sys.argv[1]

def pieces(*parts):  # (delay in ms, bytes)
    out = bytearray()
    for delay, data in parts:
        out += bytes([len(data), delay]) + data
    return bytes(out)

keys = [b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D", b"\x1bOH", b"\x1bOF", b"\x1b[1~", b"\x1b[4~",
        b"\x1b[5~", b"\x1b[6~", b"\x1b[2~", b"\x1b[3~", b"\x1bOP", b"\x1b[15~", b"\x1b[24~",
        b"\x1b[1;5H", b"\x1b[1;2A", b"\x1b[1;3B", b"\x1b[[A", b"\x1b[11^", b"\x1b[7$"]
seeds = {
    "keys": pieces(*[(5, k) for k in keys]),
    "keys-in-one-read": pieces((0, b"".join(keys))),
    "text": pieces((1, b"copy \r"), (1, "日本語ﾃｽﾄ".encode()), (1, b"\x7f\t\x01\x1a")),
    "esc-alone": pieces((0, b"\x1b"), (30, b"a"), (0, b"\x1b\x1b"), (30, b"")),
    "split": pieces((0, b"\x1b["), (3, b"1;"), (3, b"5C"), (0, "日".encode()[:2]), (2, "日".encode()[2:])),
    "split-late": pieces((0, b"\x1b[1"), (40, b"5~"), (0, "語".encode()[:1]), (40, b"x")),
}
for name, data in seeds.items():
    with open(os.path.join(corpus, "seed-" + name), "wb") as f:
        f.write(data)
PY
