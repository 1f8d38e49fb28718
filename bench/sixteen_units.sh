#!/usr/bin/env bash
# The large run: 16 units with all 30 analog rows in use, ten minutes of
# experiment time as fast as possible, with the CSV files and the plot.
# Prints vrnx-sim's summary, whose "wall time" line gives the samples per
# second.
# Usage: bench/sixteen_units.sh BUILD_DIR [more vrnx-sim options, e.g. --no-plot]
set -euo pipefail
build=$(cd "${1:?usage: bench/sixteen_units.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/sixteen.json" <<'PY'
import json, sys
units, modules = [], []
for u in range(1, 17):
    name = "VRNX%06d" % u
    units.append({"name": name, "calibration_time_ms": 50,
                  "analog": [{"row": r, "signal": {"kind": "sine", "amplitude": 1.0,
                                                    "frequency_hz": 0.1 * r}} for r in range(1, 31)]})
    # Two analog modules of 15 rows each use all 30 rows of the unit.
    for first in (1, 16):
        modules.append({"class": "VRNX_AI", "unit": name,
                        "channels": [{"name": "u%dr%d" % (u, r), "row": r}
                                     for r in range(first, first + 15)]})
json.dump({"units": units, "modules": modules,
           "acquisition": {"rate": 10, "rate_unit": "Hz", "block_size": 100},
           "run": {"duration_s": 600, "speed": "fast"}}, open(sys.argv[1], "w"))
PY
cd "$work"
time "$build/bin/vrnx-sim" run sixteen.json --out out "${@:2}"
