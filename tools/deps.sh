#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing;
# given package names, those instead (without what they only recommend).
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libncurses-dev libvterm-dev
          googletest libgtest-dev liblhasa-dev lhasa jlha-utils
          mtools dosfstools tmux clang libclang-rt-14-dev fuse3 libfuse3-dev bindfs
          man-db groff-base bsdextrautils mame-tools libdsk-utils)
recommends=()
if [ $# -gt 0 ]; then
  packages=("$@")
  recommends=(--no-install-recommends)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${recommends[@]}" "${missing[@]}"
