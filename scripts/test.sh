#!/usr/bin/env bash
# Runs the whole suite under address and undefined-behaviour sanitizers, then the
# threading tests under the thread sanitizer, then the fuzz targets for a short budget.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

status=0
echo "== tests (address, undefined) =="
ctest --test-dir build/test -j "$JOBS" --output-on-failure --timeout 300 || status=1
echo "== threading tests (thread sanitizer) =="
ctest --test-dir build/tsan -j "$JOBS" --output-on-failure --timeout 300 -L '^platform/(core|net)$' || status=1
if [ -x scripts/fuzz.sh ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzz targets =="
  # A short, repeatable run of each target here (fixed seed, capped inputs, the seed corpus and
  # every reproducer kept in fuzz/corpus); `make fuzz` searches for as long as FUZZ_SECONDS asks.
  FUZZ_SECONDS=${FUZZ_SECONDS:-10} FUZZ_RUNS=${FUZZ_RUNS:-20000} FUZZ_SEED=${FUZZ_SEED:-1} bash scripts/fuzz.sh || status=1
fi
exit $status
