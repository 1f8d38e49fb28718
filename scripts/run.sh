#!/usr/bin/env bash
# The main job: build natively and run the built-in default experiment on
# simulated units with vrnx-sim; results go to ./vrnx-out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset native-release
cmake --build --preset native-release -j "$(nproc)"
build/native-release/bin/vrnx-sim run "$@"
