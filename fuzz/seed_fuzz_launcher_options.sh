#!/bin/bash
# Seeds for fuzz_launcher_options: command lines with every host option in
# both of its forms, and the system's own arguments after them.
#   seed_fuzz_launcher_options.sh CORPUS_DIR [BUILD_DIR]
set -euo pipefail
corpus=$1
mkdir -p "$corpus"
python3 - "$corpus" <<'PY'
import os, sys
corpus = sys.argv[1]
seeds = {
    "drives": ["zeb", "--drive-a", "a.img,b.d88", "--drive-b=c.imd", "--type-a", "3mode", "--type-b=1.2", "b", "/v"],
    "mounts": ["zeb", "--mount", "D=/tmp", "--mount=E=/srv/x", "--xms", "1024", "--quiet", "/C"],
    "help": ["zeb", "--help", "--version"],
    "bad": ["zeb", "--xms=70000", "--type-a", "2.88", "--mount", "A=/", "--nope", "--drive-a"],
}
for name, args in seeds.items():
    with open(os.path.join(corpus, "seed-" + name), "wb") as f:
        f.write("\0".join(args).encode())
PY
