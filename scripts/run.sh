#!/usr/bin/env bash
# The main job: build natively and run the built-in default experiment on
# simulated units with vrnx-sim; results go to ./vrnx-out/ (or where --out
# or -o says). Only what the run needs is built (vrnx-sim brings the
# extension, the simulated driver and the simulated host along); the tests
# and benchmarks are left to test.sh. The package manager's and the build's
# output go to log files under build/, named when they are written and shown
# in part when a step fails, so the run's summary is what the terminal ends
# with, and after it the line naming the results.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build

# Runs a step with its output in a log; on failure the end of the log.
logged() {
  local what=$1 log=$2
  shift 2
  echo "run.sh: $what (output in $log)"
  if ! "$@" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "run.sh: $what failed; all its output is in $log" >&2
    exit 1
  fi
}
logged "installing what is missing" build/run-setup.log scripts/setup.sh
if [ ! -f build/native-release/CMakeCache.txt ]; then
  logged "configuring" build/run-configure.log cmake --preset native-release
fi
logged "building vrnx-sim" build/run-build.log \
  cmake --build --preset native-release -j "$(nproc)" --target vrnx-sim

# Where the results go, as vrnx-sim takes its options.
out=vrnx-out
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --out=*) out=${args[i]#--out=} ;;
    -o?*) out=${args[i]#-o} ;;
    --out | -o) if ((i + 1 < ${#args[@]})); then out=${args[i + 1]}; fi ;;
    --help | -h) out="" ;;
  esac
done

set +e
build/native-release/bin/vrnx-sim run "$@"
code=$?
set -e
if [ -z "$out" ]; then exit "$code"; fi
if [ "$out" = "-" ]; then
  echo "run.sh: the results went to standard output (exit $code)" >&2
elif [ -e "$out" ]; then
  where=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
  echo "run.sh: results in $where (exit $code)"
else
  echo "run.sh: no results were written (exit $code)"
fi
exit "$code"
