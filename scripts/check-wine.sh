#!/usr/bin/env bash
# Runs the cross-built simulated host under Wine: the real 32-bit VRNX_EX.DLL
# is loaded by LoadLibrary, binds VRNXX.dll by ordinal, starts against the
# host's window and is unloaded again, with no host memory left.
set -euo pipefail
bin="$(cd "${1:-build/mingw}/bin" && pwd)"
export WINEDEBUG=-all
source "$(dirname "$0")/wine-prefix.sh"
out=$(cd "$bin" && timeout 300 xvfb-run -a wine vrnx-host.exe 2>&1) || {
  echo "$out" >&2
  echo "check-wine: vrnx-host.exe failed" >&2
  exit 1
}
for line in "SetupDlabDLL: 1" "3: \"&Vornex\"" "FinishDlabDLL: 1" \
            "Host memory outstanding: 0 blocks, 0 fonts"; do
  grep -qF "$line" <<<"$out" || { echo "$out" >&2; echo "check-wine: missing '$line'" >&2; exit 1; }
done
echo "check-wine: VRNX_EX.DLL starts and stops in the simulated host under Wine"
