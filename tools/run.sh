#!/usr/bin/env bash
# Builds zeb and starts it with sample diskettes: a DOS diskette with a few
# files in A:, a copy of it waiting in A:'s queue (F12, N swaps them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
mkdir -p samples
[ -f samples/sample.img ] || build/make_sample samples/sample.img
[ -f samples/copy.img ] || cp samples/sample.img samples/copy.img
exec build/zeb --drive-a samples/sample.img,samples/copy.img "$@"
