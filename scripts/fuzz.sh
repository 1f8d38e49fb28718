#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, ASan+UBSan) and runs each
# for SECONDS (default 60), all at once, one process each. Every input kept
# in fuzz/regressions/<target>/ is run first and must pass. New inputs go to
# build/fuzz/corpus/<target>/ (seeded from fuzz/corpus/<target>/), crashes
# to build/fuzz/artifacts/<target>/. Prints executions, rate and crashes per
# target; exits 1 when any target crashed, leaked or hung.
#
#   scripts/fuzz.sh [SECONDS] [--keep-going] [--only TARGET]
# --keep-going runs each target in libFuzzer's fork mode with
# VRNX_FUZZ_WORKERS processes (default 1) and goes on after a crash, so a
# long run counts every distinct crash instead of stopping at the first.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
keep_going=0
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --keep-going) keep_going=1 ;;
    --only) only="$2"; shift ;;
    *) seconds="$1" ;;
  esac
  shift
done
scripts/setup.sh --fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${VRNX_JOBS:-$(nproc)}"

targets=(settings_block worksheet_loader experiment_reader dialog_fields trace_reader)
[ -n "$only" ] && targets=("$only")
bin=build/fuzz/bin
status=0

for t in "${targets[@]}"; do
  regressions=(fuzz/regressions/"$t"/*)
  if [ -e "${regressions[0]}" ]; then
    if ! log=$("$bin/fuzz_$t" -runs=1 "${regressions[@]}" 2>&1); then
      echo "$log" | grep -E "^fuzz:|ERROR|SUMMARY|Running:" | tail -4 >&2
      echo "fuzz $t: a kept regression input fails" >&2
      status=1
    fi
  fi
done

run_target() {
  local t="$1" corpus="build/fuzz/corpus/$1" artifacts="build/fuzz/artifacts/$1/"
  mkdir -p "$corpus" "$artifacts"
  cp -n fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true
  local mode=()
  if [ "$keep_going" = 1 ]; then mode=(-fork="${VRNX_FUZZ_WORKERS:-1}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1); fi
  (cd "$artifacts" && exec "$OLDPWD/$bin/fuzz_$t" "${mode[@]}" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -dict="$OLDPWD/fuzz/$t.dict" "$OLDPWD/$corpus") >"build/fuzz/$t.log" 2>&1
}

pids=()
for t in "${targets[@]}"; do
  run_target "$t" &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  rc=0
  wait "${pids[$i]}" || rc=$?
  log="build/fuzz/$t.log"
  ran="$seconds"
  if [ "$keep_going" = 1 ]; then
    line=$(grep -E '^#[0-9]+: cov' "$log" | tail -1 || true)
    execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$line")
    rate=$(sed -E 's/.*exec\/s:? ([0-9]+).*/\1/' <<<"$line")
    ran=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$line")
    crashes=$(sed -E 's/.*oom\/timeout\/crash: ([0-9]+\/[0-9]+\/[0-9]+).*/\1/' <<<"$line")
    crashes="oom/timeout/crash $crashes"
  else
    execs=$(awk '/stat::number_of_executed_units/{print $2}' "$log")
    rate=$(awk '/stat::average_exec_per_sec/{print $2}' "$log")
    crashes=$(ls "build/fuzz/artifacts/$t" | wc -l)
    crashes="$crashes artifact(s)"
  fi
  echo "fuzz $t: ${execs:-0} executions in ${ran:-0} s (${rate:-0}/s), $crashes, exit $rc"
  if [ "$rc" -ne 0 ]; then
    grep -E "^fuzz:|^SUMMARY|ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehavior|libFuzzer)" "$log" | head -3 >&2 || true
    status=1
  fi
done
exit "$status"
