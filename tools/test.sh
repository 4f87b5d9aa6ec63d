#!/usr/bin/env bash
# Builds and runs every test; then each fuzz target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300
if [ -x fuzz/run.sh ]; then
  bash fuzz/run.sh
fi
