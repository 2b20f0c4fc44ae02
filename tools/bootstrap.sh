#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
# With the argument "fuzz", also the compiler and runtime of the fuzz preset.
set -euo pipefail

packages=(
  cmake ninja-build g++ cpp pkg-config
  libgtest-dev libgmock-dev
  libncurses-dev
  binutils-mingw-w64-x86-64
  clang-format
  nlohmann-json3-dev
  dpkg-dev man-db
  zlib1g-dev libdeflate-dev
  libsdl2-dev libx11-dev xvfb xauth xdotool
  libiso9660-dev libcdio-dev
  dosfstools mtools xorriso
  tmux rsync
  libdsk4-dev libdsk-utils libarchive-dev zip unzip p7zip-full
  libwmf-bin imagemagick libpng-dev liburing-dev
  libxml2-utils librsvg2-bin
  lintian strace
)
if [ "${1:-}" = "fuzz" ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
