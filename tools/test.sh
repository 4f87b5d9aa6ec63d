#!/usr/bin/env bash
# Checks the folders' include edges, builds and runs every test, the device
# tests in a VM among them; then each fuzz target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
# No #include across folders that the build does not declare.
bash tools/layering_check.sh
bash tools/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300
# Real USB and SCSI drives in a VM on Debian's kernel; skipped (and said
# so) where no VM can start, unless ZEB_REQUIRE_VM=1.
bash tools/device_vm_test.sh
if [ -x fuzz/run.sh ]; then
  bash fuzz/run.sh
fi
