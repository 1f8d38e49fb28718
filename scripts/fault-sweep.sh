#!/usr/bin/env bash
# The full driver fault sweep under ASan+UBSan: every driver operation x
# every call index of the standard experiment x every class of code, plus
# unplug, overrun and missing-unit cells, one process per cell, each killed
# at the bound. The table (operation, call, code, outcome, message, verdict,
# detail) goes to build/native-asan/fault-sweep.csv; exits 1 unless every
# cell passes.
#
#   scripts/fault-sweep.sh [--jobs N] [--bound-s S] [--sample N]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset native-asan >/dev/null
cmake --build --preset native-asan -j "${VRNX_JOBS:-$(nproc)}" --target fault-sweep
exec build/native-asan/bin/fault-sweep --jobs 6 --bound-s 30 \
  --csv build/native-asan/fault-sweep.csv "$@"
