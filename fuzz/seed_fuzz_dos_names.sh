#!/bin/bash
# Seeds for fuzz_dos_names: a path, a current directory, then host names:
# plain 8.3 names, long and clashing ones, Japanese names (a trail byte
# 5Ch in CP932 among them), names DOS refuses.
#   seed_fuzz_dos_names.sh CORPUS_DIR [BUILD_DIR]
set -euo pipefail
corpus=$1
mkdir -p "$corpus"
python3 - "$corpus" <<'PY'
import os, sys
corpus = sys.argv[1]
names = ["README", "readme.txt", "Long File Name.text", "Long File Nam2.text", "a+b,c;d=e[f]",
         ".hidden", "disk.image.d88", "表示.txt", "ﾃｽﾄ.IMG", "x" * 20, "TWO..DOTS", "tab\tname"]
seeds = {
    "relative": "SUB\\..\\FILE.TXT\nDIR\\SUB\n" + "\n".join(names),
    "absolute": "C:\\DIR\\.\\NAME.EXT\n\\\n" + "\n".join(names[:4]),
    "other-drive": "a:/x/y/../z\nC:\\A\\B\n",
    "above-root": "..\\..\\X\nONE\n",
    "cp932": "C:\\\x95\x5c\\\x95\x5c.TXT\n\x95\x5cDIR\n",
    "separators": "C:\\A\\\\B\\\nX\\\n",
}
for name, text in seeds.items():
    # The CP932 seed is bytes as DOS sees them; the others are host text.
    data = text.encode("latin-1") if name == "cp932" else text.encode("utf-8")
    with open(os.path.join(corpus, "seed-" + name), "wb") as f:
        f.write(data)
PY
