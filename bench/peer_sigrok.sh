#!/usr/bin/env bash
# vrnx-sim beside a peer on the same job: N samples of 16 analog channels
# written to one CSV file with a time column (vrnx-sim at 100 Hz of
# experiment time, which it does not wait for). The peer is sigrok-cli's demo
# driver (16 analog channels, no logic channels, 1 MHz, csv:time=true);
# vrnx-sim runs one 16-channel analog module at blocks of 100 scans, as
# fast as it can, CSV only (--no-plot). Rounds are interleaved (vrnx-sim,
# then sigrok-cli, in every round); each run's file is checked for N rows
# after it is timed. Prints, per N, the median wall time of each, the values
# (samples x channels) per second and vrnx-sim's ratio.
# Usage: bench/peer_sigrok.sh [BUILD_DIR] [ROUNDS]   (default: build/native-release, 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/native-release}" && pwd)
rounds=${2:-5}
[ -x "$build/bin/vrnx-sim" ] || { echo "no $build/bin/vrnx-sim: build native-release first" >&2; exit 1; }
command -v sigrok-cli >/dev/null || { echo "no sigrok-cli: scripts/setup.sh installs it" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$build/bin/vrnx-sim" "$work" "$rounds" <<'PY'
import json, os, shutil, statistics, subprocess, sys, time

vrnx, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
channels = 16
experiment = os.path.join(work, "sixteen.json")
name = "VRNX000001"
json.dump({
    "units": [{"name": name, "calibration_time_ms": 50,
               "analog": [{"row": r, "signal": {"kind": "sine", "amplitude": 1.0,
                                                "frequency_hz": 0.1 * r}}
                          for r in range(1, channels + 1)]}],
    "modules": [{"class": "VRNX_AI", "unit": name,
                 "channels": [{"name": "r%d" % r, "row": r} for r in range(1, channels + 1)]}],
    "acquisition": {"rate": 100, "rate_unit": "Hz", "block_size": 100},
    "run": {"speed": "fast"}}, open(experiment, "w"))

def data_rows(path):
    # Rows that hold samples: not comments, not the header, not the peer's
    # analog text lines ("A3: 1.2 V DC"), which its csv output adds.
    with open(path) as f:
        return sum(1 for line in f if line[:1].isdigit())

def run_vrnx(samples):
    out = os.path.join(work, "vrnx-out")
    shutil.rmtree(out, ignore_errors=True)
    cmd = [vrnx, "run", experiment, "--samples", str(samples), "--no-plot", "--quiet",
           "--out", out]
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - t
    csv = [f for f in os.listdir(out) if f.endswith(".csv")]
    if len(csv) != 1 or data_rows(os.path.join(out, csv[0])) != samples:
        sys.exit("vrnx-sim did not write %d rows" % samples)
    return elapsed

def run_sigrok(samples):
    out = os.path.join(work, "sigrok.csv")
    if os.path.exists(out):
        os.remove(out)
    cmd = ["sigrok-cli", "--driver", "demo:analog_channels=%d:logic_channels=0" % channels,
           "--config", "samplerate=1m", "--samples", str(samples), "-O", "csv:time=true",
           "-o", out]
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - t
    if data_rows(out) != samples:
        sys.exit("sigrok-cli did not write %d rows" % samples)
    return elapsed

print("%9s %10s %11s %15s %11s %15s %6s" % ("samples", "values", "vrnx-sim s", "vrnx values/s",
                                            "sigrok s", "sigrok values/s", "ratio"))
for samples in (100000, 1000000):
    v, s = [], []
    for _ in range(rounds):
        v.append(run_vrnx(samples))
        s.append(run_sigrok(samples))
    values = samples * channels
    mv, ms = statistics.median(v), statistics.median(s)
    print("%9d %10d %11.3f %14.2fM %11.3f %14.2fM %6.2f" % (
        samples, values, mv, values / mv / 1e6, ms, values / ms / 1e6, ms / mv))
print("(medians of %d interleaved rounds; ratio: vrnx-sim's values per second over sigrok-cli's)"
      % rounds)
PY
