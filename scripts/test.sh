#!/usr/bin/env bash
# Builds every configuration and runs every test: native (Debug), native
# under ASan+UBSan and under TSan, and the 32-bit Windows cross build, whose
# DLL is then started in the simulated host under Wine, its help file is
# opened in Wine's help viewer, and its build of the tests of what a user
# sees runs there on the real user32.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows
jobs=$(nproc)
for preset in native native-asan native-tsan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
cmake --preset mingw
cmake --build --preset mingw -j "$jobs"
scripts/check-mingw.sh build/mingw
scripts/check-wine.sh build/mingw
scripts/check-help.sh build/mingw
scripts/test-wine.sh build/mingw
scripts/check-trace.sh build/mingw build/native
