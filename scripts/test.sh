#!/usr/bin/env bash
# Builds every configuration and runs every test: native (Debug), native
# under ASan+UBSan and under TSan, and the 32-bit Windows cross build, whose
# DLL is then started in the simulated host under Wine, its help file is
# opened in Wine's help viewer, and its build of the tests of what a user
# sees runs there on the real user32. Then the bounded reliability runs: a
# sample of the driver fault sweep (ASan), a short race loop (TSan) and
# every fuzz target for a few seconds.
# Every stage runs whatever an earlier one gave; a ctest stage counts each
# of its tests, every other stage (a build, a check script, a reliability
# run) counts as one. The failures are listed at the end, and the last line
# is "N passed, M failed" over all stages; the exit code is 1 when M > 0.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows --fuzz --release
jobs=$(nproc)
passed=0
failed=0
failures=()

# A stage that is one check: NAME COMMAND...; its exit status is the command's.
check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    return 0
  fi
  failed=$((failed + 1))
  failures+=("$name")
  return 1
}

# A preset's tests, each counted, from ctest's "N% tests passed, F tests
# failed out of T"; no such line (ctest did not get to run them) is one failure.
tests_of() {
  local preset=$1 log
  log=build/$preset/ctest.log
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log" || true
  local line total bad
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    failures+=("ctest $preset (no result)")
    return
  fi
  total=${line##* }
  bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  if [ "$bad" -ne 0 ]; then failures+=("ctest $preset: $bad of $total tests"); fi
}

for preset in native native-asan native-tsan; do
  check "configure $preset" cmake --preset "$preset" || true
  if check "build $preset" cmake --build --preset "$preset" -j "$jobs"; then
    tests_of "$preset"
  fi
done
check "configure mingw" cmake --preset mingw || true
if check "build mingw" cmake --build --preset mingw -j "$jobs"; then
  check "check-mingw.sh" scripts/check-mingw.sh build/mingw || true
  check "check-wine.sh" scripts/check-wine.sh build/mingw || true
  check "check-help.sh" scripts/check-help.sh build/mingw || true
  # The release: reproducible Windows files; install, upgrade, downgrade and
  # uninstall under Wine.
  check "check-release.sh" scripts/check-release.sh build/mingw || true
  check "test-wine.sh" scripts/test-wine.sh build/mingw || true
  check "check-trace.sh" scripts/check-trace.sh build/mingw build/native || true
fi

check "fault sweep (sample)" build/native-asan/bin/fault-sweep --sample 40 --jobs 4 --bound-s 10 \
  --csv build/native-asan/fault-sweep-sample.csv || true
check "race loop (300 iterations)" scripts/races.sh 300 || true
check "fuzz targets (15 s each)" scripts/fuzz.sh 15 || true

if [ "${#failures[@]}" -ne 0 ]; then printf 'test.sh: failed: %s\n' "${failures[@]}"; fi
echo "$passed passed, $failed failed"
if [ "$failed" -ne 0 ]; then exit 1; fi
