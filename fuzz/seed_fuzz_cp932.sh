#!/bin/bash
# Seeds for fuzz_cp932: CP932 text the screens show (kana, kanji, box
# pieces, half-width katakana, control glyphs), UTF-8 text typed or named
# on the host, and broken pairs and sequences.
#   seed_fuzz_cp932.sh CORPUS_DIR [BUILD_DIR]
set -euo pipefail
corpus=$1
mkdir -p "$corpus"
python3 - "$corpus" <<'PY'
import os, sys
corpus = sys.argv[1]
text = "ﾌｫｰﾏｯﾄ 検査比較 ファイル→FD ①Ⅰ㈱ ─│┌┐ ～∥－￢"
seeds = {
    "cp932": text.encode("cp932"),
    "utf8": text.encode("utf-8"),
    "controls": bytes(range(0, 0x20)) + b"\x7f\x80\xa0\xfd\xfe\xff",
    "broken-pairs": b"\x81\x7f\x82\xfd\x9f\x0a\xe0",
    "broken-utf8": b"\xe6\x97\xa5\xe6\x97\xc3\x28\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf",
}
for name, data in seeds.items():
    with open(os.path.join(corpus, "seed-" + name), "wb") as f:
        f.write(data)
PY
