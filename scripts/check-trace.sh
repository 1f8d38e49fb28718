#!/usr/bin/env bash
# Field diagnosis under Wine: the tracing VRNXX.dll over the simulated
# driver (renamed VRNXX_REAL.DLL, as a user renames the real one) records a
# short experiment of the cross-built simulated host, with a read the driver
# refuses; the native `vrnx-sim replay` of that trace must deliver the same
# samples at the same times, and a worksheet with another rate must be
# reported at the call that asks for the period.
# Usage: scripts/check-trace.sh [MINGW_BUILD] [NATIVE_BUILD]
set -euo pipefail
win="$(cd "${1:-build/mingw}/bin" && pwd)"
native="$(cd "${2:-build/native}/bin" && pwd)"
export WINEDEBUG=-all
source "$(dirname "$0")/wine-prefix.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"; wine_prefix_cleanup' EXIT

# The built-in experiment's unit and input modules, saved as worksheets at
# the built-in rate and at half of it.
"$native/vrnx-sim" example | python3 -c '
import json, sys
j = json.load(sys.stdin)
j["modules"] = [m for m in j["modules"] if m["class"] != "VRNX_DO"]
json.dump(j, open(sys.argv[1], "w"))
j["acquisition"]["rate"] = j["acquisition"]["rate"] / 2
json.dump(j, open(sys.argv[2], "w"))' "$work/inputs.json" "$work/slower.json"
"$native/vrnx-sim" save "$work/inputs.json" "$work/inputs.wks" --quiet
"$native/vrnx-sim" save "$work/slower.json" "$work/slower.wks" --quiet

mkdir "$work/win"
cp "$win/vrnx-host.exe" "$win/VRNX_EX.DLL" "$work/inputs.wks" "$work/win/"
cp "$win/VRNXX.dll" "$work/win/VRNXX_REAL.DLL"
cp "$win/trace-sim/VRNXX.dll" "$work/win/VRNXX.dll"
(cd "$work/win" && VRNXX_TRACE_SCANS=keep timeout 300 xvfb-run -a wine vrnx-host.exe --run inputs.wks \
   >"$work/host.txt" 2>"$work/host.err") || {
  cat "$work/host.err" "$work/host.txt" >&2
  echo "check-trace: vrnx-host.exe --run failed" >&2
  exit 1
}
trace="$work/win/VRNXX.trace"
[ -s "$trace" ] || { echo "check-trace: no trace was written" >&2; exit 1; }
"$native/vrnx-sim" trace stats "$trace"

"$native/vrnx-sim" replay "$trace" "$work/inputs.wks" --out "$work/replayed" --quiet || {
  echo "check-trace: the replay of the Windows trace failed" >&2
  exit 1
}
python3 - "$work/host.txt" "$work/replayed" <<'PY'
import csv, glob, os, sys
host = {}
for line in open(sys.argv[1]):
    if line.startswith("sample "):
        _, module, output, t, v = line.split()
        host.setdefault((int(module), int(output)), []).append((float(t), float(v)))
replayed = {}
for path in glob.glob(os.path.join(sys.argv[2], "module*.csv")):
    module = int(os.path.basename(path)[6:8])
    rows = [r for r in csv.reader(l for l in open(path) if not l.startswith("#"))][1:]
    for r in rows:
        for k, cell in enumerate(r[1:]):
            if cell != "":
                replayed.setdefault((module, k), []).append((float(r[0]), float(cell)))
if not host or sorted(host) != sorted(replayed):
    sys.exit("check-trace: outputs differ: %s against %s" % (sorted(host), sorted(replayed)))
for key in host:
    a, b = host[key], replayed[key]
    if len(a) != len(b):
        sys.exit("check-trace: module %d output %d: %d samples under Wine, %d replayed" % (key + (len(a), len(b))))
    for (ta, va), (tb, vb) in zip(a, b):
        if abs(ta - tb) > 1e-6 or abs(va - vb) > 1e-5 * max(1.0, abs(va)):
            sys.exit("check-trace: module %d output %d: (%g, %g) under Wine, (%g, %g) replayed" % (key + (ta, va, tb, vb)))
print("check-trace: %d outputs, %d samples alike" % (len(host), sum(len(v) for v in host.values())))
PY

set +e
out=$("$native/vrnx-sim" replay "$trace" "$work/slower.wks" --out "$work/slower" --quiet 2>&1)
code=$?
set -e
# The listing is read whole first: grep -m1 leaving early would end the
# writer on a closed pipe, which pipefail takes for a failure.
listing=$("$native/vrnx-sim" trace show "$trace")
index=$(grep -m1 'DrvSetScanPeriod(handle [0-9]*, a 0, b 1, period 20000000' <<<"$listing" | awk '{print $1}')
if [ "$code" != 1 ] || ! grep -qF "call $index differs from the trace (its call $index): argument 4 (period) is 40000000, the trace has 20000000" <<<"$out"; then
  echo "$out" >&2
  echo "check-trace: the slower worksheet was not reported at call $index" >&2
  exit 1
fi
echo "check-trace: a trace recorded under Wine replays natively; another rate is reported at call $index"
