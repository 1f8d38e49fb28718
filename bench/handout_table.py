#!/usr/bin/env python3
"""Runs the hand-out benchmark with interleaved repetitions and prints, per
channel count and block size, the median times of the hand-out, the bare
strided gather and the memcpy of the same bytes, and the hand-out's ratio to
the gather.

Usage: bench/handout_table.py [BUILD_DIR] [REPETITIONS]
(default build/native-release, 5 repetitions)
"""
import json
import os
import statistics
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "native-release")
repetitions = sys.argv[2] if len(sys.argv) > 2 else "5"
program = os.path.join(build, "bin", "bench_vrnx_handout")

out = subprocess.run(
    [program, "--benchmark_format=json", "--benchmark_repetitions=" + repetitions,
     "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.1"],
    check=True, capture_output=True, text=True).stdout
runs = {}
for b in json.loads(out)["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    if "error_occurred" in b and b["error_occurred"]:
        sys.exit("%s: %s" % (b["name"], b.get("error_message", "failed")))
    name, channels, block = b["run_name"].split("/")
    key = (int(channels.split(":")[1]), int(block.split(":")[1]))
    runs.setdefault((name, key), []).append(b["real_time"])

def median(name, key):
    return statistics.median(runs[(name, key)])

print("%8s %6s %12s %12s %12s %12s %8s %8s %10s" % (
    "channels", "block", "hand-out ns", "gather ns", "floor ns", "memcpy ns", "/gather", "/floor",
    "ns/sample"))
for key in sorted({k for (_, k) in runs}):
    h = median("BM_HandOut", key)
    g = median("BM_BareGather", key)
    f = median("BM_HostCallsFloor", key)
    m = median("BM_MemcpySameBytes", key)
    print("%8d %6d %12.1f %12.1f %12.1f %12.1f %8.2f %8.2f %10.2f" % (
        key[0], key[1], h, g, f, m, h / g, h / f, h / (key[0] * key[1])))
