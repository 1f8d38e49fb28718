#!/usr/bin/env bash
# The main job: build natively and load the extension in the simulated host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset native-release
cmake --build --preset native-release -j "$(nproc)"
build/native-release/bin/vrnx-host
