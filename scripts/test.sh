#!/usr/bin/env bash
# Builds every configuration and runs every test: native (Debug), native
# under ASan+UBSan and under TSan, and the 32-bit Windows cross build, whose
# DLL is then started in the simulated host under Wine, its help file is
# opened in Wine's help viewer, and its build of the tests of what a user
# sees runs there on the real user32. Then the bounded reliability runs: a
# sample of the driver fault sweep (ASan), a short race loop (TSan) and
# every fuzz target for a few seconds; their failures are listed at the end,
# after everything else has run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows --fuzz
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
# The release: reproducible Windows files; install, upgrade, downgrade and
# uninstall under Wine.
scripts/setup.sh --release
scripts/check-release.sh build/mingw
scripts/test-wine.sh build/mingw
scripts/check-trace.sh build/mingw build/native

failed=()
build/native-asan/bin/fault-sweep --sample 40 --jobs 4 --bound-s 10 \
  --csv build/native-asan/fault-sweep-sample.csv || failed+=("fault sweep (sample)")
scripts/races.sh 300 || failed+=("race loop (300 iterations)")
scripts/fuzz.sh 15 || failed+=("fuzz targets (15 s each)")
if [ "${#failed[@]}" -ne 0 ]; then
  printf 'test.sh: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
