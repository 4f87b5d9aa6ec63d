#!/bin/bash
# Seeds for fuzz_archives: the committed files in fuzz/seeds/fuzz_archives,
# made from the containers' layouts: a TeleDisk file plain and compressed
# (every data method, every sector flag, an FM track, a comment), NFD r0
# and r1 (marks, statuses, a retry and a diagnostic record), DCP and DCU
# files of one and two tracks, DIM files with and without a gap in the
# map, and an FDI file of one cylinder.
#   seed_fuzz_archives.sh CORPUS_DIR [BUILD_DIR]
set -euo pipefail
corpus=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$corpus"
cp "$here"/seeds/fuzz_archives/* "$corpus"/
