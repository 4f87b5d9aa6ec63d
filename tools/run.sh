#!/usr/bin/env bash
# Builds zeb and starts it with sample diskettes in drive A:: a DOS diskette
# with a few files, and a second one that differs in one file waiting in the
# drive's queue (F12 then N swaps them), so verify and compare work at once;
# drive B: holds a blank diskette to write an image file back onto.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
mkdir -p samples
[ -f samples/sample-a.img ] || build/make_sample samples/sample-a.img
[ -f samples/sample-b.img ] || build/make_sample samples/sample-b.img second
# B:'s blank diskette is made on its first write; from then on it is a file.
if [ -f samples/blank-b.img ]; then blank=(--drive-b samples/blank-b.img); else blank=(--new-b samples/blank-b.img); fi
exec build/zeb --drive-a samples/sample-a.img --drive-a samples/sample-b.img "${blank[@]}" "$@"
