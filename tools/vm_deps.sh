#!/usr/bin/env bash
# Installs the Debian packages the device VM test needs, when missing.
set -euo pipefail
exec bash "$(dirname "$0")/deps.sh" qemu-system-x86 busybox-static cpio kmod xz-utils zstd
