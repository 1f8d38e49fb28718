#!/usr/bin/env bash
# The start/arm/stop/write/unload race loop under TSan: ITERATIONS (default
# 10,000) runs with random arming times and endings. Prints the iterations
# and the ThreadSanitizer reports; exits 1 when TSan reported anything or
# an iteration left host memory, a thread or a broken host rule behind.
#
#   scripts/races.sh [ITERATIONS] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
iterations="${1:-10000}"
seed="${2:-1}"
scripts/setup.sh
cmake --preset native-tsan >/dev/null
cmake --build --preset native-tsan -j "${VRNX_JOBS:-$(nproc)}" --target race-loop
log=build/native-tsan/races.log
rc=0
TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  build/native-tsan/bin/race-loop "$iterations" "$seed" 2>"$log" || rc=$?
reports=$(grep -c "WARNING: ThreadSanitizer" "$log" || true)
echo "races: $iterations iterations, $reports ThreadSanitizer report(s), exit $rc (stderr in $log)"
if [ "$reports" -ne 0 ]; then grep -A12 -m1 "WARNING: ThreadSanitizer" "$log" >&2; fi
[ "$rc" -eq 0 ] && [ "$reports" -eq 0 ]
