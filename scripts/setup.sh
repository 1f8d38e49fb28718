#!/usr/bin/env bash
# Installs what the native build, its tests and vrnx-sim need on Debian 12;
# with --windows also the 32-bit cross compiler and Wine to run its result;
# with --release what scripts/release.sh packs with;
# with --fuzz clang and its fuzzer and sanitizer runtimes (the fuzz preset).
# Options combine.
# Runs apt-get only when a package is missing, so a set-up machine is left
# alone at once.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
packages=(build-essential cmake ninja-build pkg-config python3
  # the build names its commit (--version, the results' provenance) and
  # dates the help file by it; the release check copies the tracked files
  git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the German locale a test host sets, to show numbers do not follow it
  locales-all
  nlohmann-json3-dev libcairo2-dev libfontconfig-dev zlib1g-dev
  # bench/instructions.sh counts instructions with callgrind;
  # bench/peer_sigrok.sh times sigrok-cli on the same job as vrnx-sim
  valgrind sigrok-cli
  # vrnx-sim's command line (header-only) and its HDF5 results
  libcli11-dev libhdf5-dev
  # the README's example reads results.h5 with h5py, and docs/results.md's
  # pandas and h5py examples are run by its test
  python3-h5py python3-pandas
  # a standard validator of the experiment file's JSON Schema, for its test
  python3-jsonschema
  # run.sr is a zip (libzip); its tests read it back with sigrok-cli, and
  # open the SVG and PDF plots with rsvg-convert and poppler's tools
  # (sigrok-cli is listed above)
  libzip-dev librsvg2-bin poppler-utils
  # windres compiles the resource script for the native build as well; it
  # preprocesses with the mingw-w64 C compiler, and the script includes
  # windows.h from the mingw-w64 headers
  binutils-mingw-w64-i686 gcc-mingw-w64-i686 mingw-w64-i686-dev)
for option in "$@"; do
  case "$option" in
    --windows)
      packages+=(g++-mingw-w64-i686 wine wine32 xvfb xauth
        # Wine's own fonts (captions, dialogs) and Arial's metric twin for the
        # help viewer; xwd takes the pictures of what Wine shows.
        fonts-wine fonts-liberation x11-apps)
      # Wine runs the 32-bit build, so the i386 packages must be reachable.
      if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
      fi
      ;;
    --release)
      # makensis builds the installer (scripts/release.sh)
      packages+=(nsis)
      ;;
    --fuzz)
      # llvm-14 brings llvm-symbolizer for readable sanitizer reports.
      packages+=(clang-14 libclang-rt-14-dev llvm-14)
      ;;
    *)
      echo "setup.sh: unknown option $option" >&2
      exit 2
      ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null)" != "ii " ]; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -eq 0 ]; then exit 0; fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
