#!/bin/bash
# Seeds for fuzz_image_header: the headers test_image_file writes (one per
# format), or a few made here when no test build has run; and file starts
# with their track maps: every track, every other one, a map cut short,
# a few data bytes behind.
#   seed_fuzz_image_header.sh CORPUS_DIR [BUILD_DIR]
set -euo pipefail
corpus=$1
build=${2:-}
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$corpus"
found=0
for dir in "$build/fuzz_seeds/image_header" "$top/build/fuzz_seeds/image_header"; do
    if [ -n "$dir" ] && [ -d "$dir" ]; then
        cp "$dir"/* "$corpus"/ 2>/dev/null && found=1
    fi
done
if [ "$found" = 0 ]; then
    # Magic, drive, format 146, compressed, sizes 737280 and 312456, comment.
    printf 'KWOCP\x00\x92\x01\x00\x40\x0b\x00\x88\xc4\x04\x00seed' > "$corpus/header_146"
    head -c 28 /dev/zero >> "$corpus/header_146"
    printf 'KWOC' > "$corpus/short"
fi
python3 - "$corpus" <<'PY'
import os, struct, sys
corpus = sys.argv[1]
for kind in range(144, 151):
    header = b"KWOCP" + bytes([kind & 1, kind, kind % 2]) + struct.pack("<II", 1474560, 1474560)
    header += b"map seed".ljust(32, b"\0")
    maps = {"all": bytes([1] * 160), "every-other": bytes([i % 2 for i in range(160)]),
            "odd-marks": bytes([0, 1, 2, 0xFF] * 40), "cut": bytes([1] * 77)}
    for name, track_map in maps.items():
        data = header + track_map + (b"\x0d\x0a\x1a\x00" if name == "all" else b"")
        with open(os.path.join(corpus, "start-%d-%s" % (kind, name)), "wb") as f:
            f.write(data)
PY
