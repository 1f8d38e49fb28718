#!/usr/bin/env bash
# Instructions the extension itself executes, counted by callgrind: the idle
# process callback (lead and other module), one hand-out of 16 channels at
# each block size beside the bare strided gather of the same samples and the
# floor (that gather with the host's two block calls per output), one
# ConfigureAcquisition of 16 units x 30 rows and one preparation (201 for
# each of its 480 outputs). Collection is on only inside the extension's entry
# point and off again inside the driver (Drv*), the host's functions and the
# platform calls the extension makes, so those are not counted.
# Usage: bench/instructions.sh [BUILD_DIR]   (default: build/native-release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/native-release}" && pwd)
program="$build/bin/bench_instructions"
[ -x "$program" ] || { echo "no $program: build the native-release preset first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# count ENTRY ARGS...: instructions per run of the operation.
count() {
  local entry=$1
  shift
  rm -f "$work"/cg.out*
  local runs
  runs=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$work/cg.out" \
    --toggle-collect="$entry" \
    --toggle-collect='Drv*' \
    --toggle-collect='simhost::detail::*' \
    --toggle-collect='bench::(anonymous namespace)::Bench*' \
    --toggle-collect='SetCursor' --toggle-collect='LoadCursorA' \
    "$program" "$@" 2>"$work/valgrind.log") || { cat "$work/valgrind.log" >&2; exit 1; }
  local measured
  measured=$(ls "$work"/cg.out.* | head -n 1)
  awk -v runs="$runs" '/^totals:/ { printf "%.0f", $2 / runs; exit }' "$measured"
}

callback='AnalogInputProcessCallback(*'
printf '%-42s %12s\n' "operation" "instructions"
printf '%-42s %12s\n' "idle callback, lead module" "$(count "$callback" idle-lead)"
printf '%-42s %12s\n' "idle callback, other module" "$(count "$callback" idle-other)"
printf '%-42s %12s\n' "ConfigureAcquisition, 16 units x 30 rows" \
  "$(count 'ConfigureAcquisition(*' configure)"
printf '%-42s %12s\n' "preparation, 480 outputs" "$(count 'AnalogInputMessageHandler(*' prepare)"
echo
printf '%-8s %10s %12s %10s %14s %14s\n' "block" "hand-out" "bare gather" "floor" \
  "hand-out/gather" "hand-out/floor"
for block in 1 10 100 1000 10000; do
  h=$(count "$callback" handout 16 "$block")
  g=$(count 'bench::BareStridedGather(*' gather 16 "$block")
  f=$(count 'bench::HostCallsGather(*' floor 16 "$block")
  awk -v b="$block" -v h="$h" -v g="$g" -v f="$f" \
    'BEGIN { printf "%-8s %10s %12s %10s %14.2f %14.2f\n", b, h, g, f, h / g, h / f }'
done
echo "(16 channels; one host cycle: the lead's fetch and the callback's hand-out)"
