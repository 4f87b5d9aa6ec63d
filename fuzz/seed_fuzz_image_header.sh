#!/bin/bash
# Seeds for fuzz_image_header: the headers test_image_file writes (one per
# format), or a few made here when no test build has run.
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
