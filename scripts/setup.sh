#!/usr/bin/env bash
# Installs what the native build, its tests and vrnx-sim need on Debian 12;
# with --windows also the 32-bit cross compiler and Wine to run its result.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
packages=(build-essential cmake ninja-build pkg-config python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcairo2-dev libfontconfig-dev
  # windres compiles the resource script for the native build as well
  binutils-mingw-w64-i686)
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-i686 gcc-mingw-w64-i686 mingw-w64-i686-dev wine wine32 xvfb xauth)
  # Wine runs the 32-bit build, so the i386 packages must be reachable.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${packages[@]}"
