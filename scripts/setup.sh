#!/usr/bin/env bash
# Installs everything the builds, the tests and vrnx-sim need on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build pkg-config python3 \
  g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  nlohmann-json3-dev libcairo2-dev libfontconfig-dev
