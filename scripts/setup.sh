#!/usr/bin/env bash
# Installs every Debian package Morvane needs to build, run and test. Safe to run again: it only
# installs what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qtbase5-dev qttools5-dev-tools libqt5opengl5-dev
  libopenscenegraph-dev libpcl-dev libopencv-dev libboost-filesystem-dev libeigen3-dev
  libpugixml-dev libssl-dev unzip
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps imagemagick mesa-utils fonts-wqy-microhei
  python3 python3-ezdxf
  clang-14 libclang-rt-14-dev clang-format
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
