#!/bin/bash
# Seeds for fuzz_parallel_compressor: recipes of text with copies, of a
# long run in the middle, and of plain literals.
set -euo pipefail
corpus=$1
here=$(cd "$(dirname "$0")" && pwd)
python3 - "$corpus" "$here" <<'PY'
import os, random, sys
corpus, here = sys.argv[1], sys.argv[2]
text = b"".join(open(os.path.join(here, f), "rb").read() for f in sorted(os.listdir(here)) if f.endswith(".cpp"))
def literals(b):
    out = bytearray()
    for i in range(0, len(b), 128):
        part = b[i:i + 128]
        out += bytes([len(part) - 1]) + part
    return bytes(out)
r = random.Random(5)
def copies(n):
    out = bytearray()
    for _ in range(n):
        out += bytes([0x80 | r.randrange(64), r.randrange(256), r.randrange(256)])
    return bytes(out)
seeds = {
    "text": b"\x00" + literals(text[:6000]) + copies(200),
    "run": b"\x01" + literals(bytes(r.randrange(256) for _ in range(3000))) + b"\xff\x00" + literals(text[:4000]),
    "copies": b"\x00" + literals(text[:500]) + copies(600),
}
for name, data in seeds.items():
    open(os.path.join(corpus, "seed-" + name), "wb").write(data)
PY
