#!/bin/bash
# Seeds for fuzz_zebimg: the committed files in fuzz/seeds/fuzz_zebimg, made
# with zebimg convert from mkfs.fat diskettes with a label, a file and a
# subdirectory: a compressed image file (720KB), one of the used tracks
# only, an IMD (1.44MB) and a D88 of the first two cylinders; and a D88
# with a sector of no data, which the drive once copied from a null pointer.
#   seed_fuzz_zebimg.sh CORPUS_DIR [BUILD_DIR]
set -euo pipefail
corpus=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$corpus"
cp "$here"/seeds/fuzz_zebimg/* "$corpus"/
