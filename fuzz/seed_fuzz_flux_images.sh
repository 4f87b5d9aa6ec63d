#!/bin/bash
# Seeds for fuzz_flux_images: the committed files in fuzz/seeds/fuzz_flux_images,
# made with our MFM encoder: an SCP file of two one-revolution tracks and
# an HFE v1 file of one cylinder (both double density, two 256-byte sectors
# a track, one deleted, one with a data CRC error), and that HFE file as v3
# with an index, a NOP, a bit rate, a weak byte and a SKIPBITS in gap 4a.
# fuzz_containers takes them too.
#   seed_fuzz_flux_images.sh CORPUS_DIR [BUILD_DIR]
set -euo pipefail
corpus=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$corpus"
cp "$here"/seeds/fuzz_flux_images/* "$corpus"/
