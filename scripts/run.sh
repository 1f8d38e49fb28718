#!/usr/bin/env bash
# The main job: build natively and run the built-in default experiment on
# simulated units with vrnx-sim; results go to ./vrnx-out/. Only what the
# run needs is built (vrnx-sim brings the extension, the simulated driver and
# the simulated host along); the tests and benchmarks are left to test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ ! -f build/native-release/CMakeCache.txt ]; then cmake --preset native-release; fi
cmake --build --preset native-release -j "$(nproc)" --target vrnx-sim
build/native-release/bin/vrnx-sim run "$@"
