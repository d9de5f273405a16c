#!/usr/bin/env bash
# Installs every Debian package the program, its build and its tests need.
# Safe to run again: apt skips what is already there.
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config git python3 perl
  libgtest-dev googletest
  libfox-1.6-dev libtinyxml-dev libboost-regex-dev libboost-dev zlib1g-dev libpng-dev
  xvfb xauth xdotool openbox imagemagick libxml2-utils qemu-utils libx11-dev
  e2fsprogs dosfstools mtools exfatprogs exfat-fuse ntfs-3g xfsprogs btrfs-progs fdisk gdisk lvm2
  clang libclang-rt-14-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -o DPkg::Lock::Timeout=120
  $SUDO apt-get install -y -o DPkg::Lock::Timeout=120 "${missing[@]}"
fi
