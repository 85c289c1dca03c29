#!/usr/bin/env bash
# `make test` and CI: builds the test preset (address and undefined-behaviour sanitizers; the fuzz
# targets with fuzz/driver) and the thread-sanitizer build of the threading tests, runs every test
# with CTest, then every fuzz target: its seeds and a short mutation stage (FUZZ_RUNS inputs,
# at most FUZZ_SECONDS each, mutations from FUZZ_SEED, with the words of fuzz/dict/TARGET.dict
# where the target has a dictionary). Beside the builds and tests, at the lowest priority, the
# release preset's compiler (GCC, not the test builds' clang) compiles every unit of the product
# with its optimiser and warnings as errors (scripts/gcc_warnings.py). It prints one line per
# stage, per fuzz target and per failing test (with that test's last lines); the full logs are in
# build/logs.
set -uo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
LOGS=build/logs
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt}
FUZZ_RUNS=${FUZZ_RUNS:-5000}
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
FUZZ_SEED=${FUZZ_SEED:-1}
TAIL=${TAIL:-40}

# The seed of the tables that play a part of themselves each run (the Bluetooth connect table):
# new for every run, printed, so that a failing run can be played again with it.
export LUMO_TABLE_SEED=${LUMO_TABLE_SEED:-$(date +%s)}
echo "table seed: $LUMO_TABLE_SEED (LUMO_TABLE_SEED=$LUMO_TABLE_SEED make test plays this run's cells again)"

rm -rf "$LOGS"
mkdir -p "$LOGS"
began=$SECONDS
status=0

took() { local s=$((SECONDS - $1)); if [ $s -ge 60 ]; then echo "$((s / 60)) min $((s % 60)) s"; else echo "$s s"; fi; }
show_tail() { tail -n "$TAIL" "$1" | sed 's/^/  | /'; }

# stage NAME LOG COMMAND...: runs the command into LOG and prints one line.
stage() {
  local name=$1 log=$2 start=$SECONDS
  shift 2
  if "$@" >"$log" 2>&1; then
    echo "$name: ok ($(took $start)); log $log"
  else
    echo "$name: FAILED ($(took $start)); log $log, its last lines:"
    show_tail "$log"
    return 1
  fi
}

build() {
  bash scripts/configure.sh "$1" && cmake --build --preset "$1" -j "$JOBS" ${2:+--target "$2"}
}

# tests NAME DIR LOGNAME CTEST-ARGS...: one line for the run, one more per failing test. One test
# more than cores at once: several end-to-end tables spend most of a minute waiting on a held
# request or the real clock with a core idle (on two cores the run's last minutes were 175 % busy).
tests() {
  local name=$1 dir=$2 log=$LOGS/$3.log start=$SECONDS rc=0
  shift 3
  ctest --test-dir "$dir" -j "$((JOBS + 1))" --timeout 300 --output-on-failure --no-tests=error \
    --test-output-size-failed 4000000 --test-output-truncation middle \
    --output-junit "$PWD/$LOGS/$(basename "$log" .log).xml" "$@" >"$log" 2>&1 || rc=$?
  python3 scripts/test_report.py "$name" "$LOGS/$(basename "$log" .log).xml" "$LOGS/$(basename "$log" .log)" \
    "$log" "$rc" "$(took $start)" "$TAIL"
}

# The fuzz targets, JOBS at a time; a line each, in name order, once all have run.
fuzz() {
  local out=$LOGS/fuzz start=$SECONDS failed=0 running=0 t rc
  mkdir -p "$out"
  for f in fuzz/*.cpp; do
    t=$(basename "$f" .cpp)
    (
      corpus=build/test/fuzz-corpus/$t artifacts=build/test/fuzz-artifacts/$t/
      rm -rf "$corpus"
      mkdir -p "$corpus" "$artifacts"
      seeds=() dict=()
      [ -d "fuzz/corpus/$t" ] && seeds+=("fuzz/corpus/$t")
      [ -f "fuzz/dict/$t.dict" ] && dict+=(-dict="fuzz/dict/$t.dict")
      build/test/fuzz/fuzz_$t -runs="$FUZZ_RUNS" -max_total_time="$FUZZ_SECONDS" -seed="$FUZZ_SEED" -timeout=30 \
        -max_len=1024 -artifact_prefix="$artifacts" "${dict[@]}" "$corpus" "${seeds[@]}" >"$out/$t.log" 2>&1
      echo $? >"$out/$t.status"
    ) 2>>"$out/$t.log" &
    running=$((running + 1))
    if [ $running -ge "$JOBS" ]; then wait -n; running=$((running - 1)); fi
  done
  wait
  for f in fuzz/*.cpp; do
    t=$(basename "$f" .cpp)
    rc=$(cat "$out/$t.status" 2>/dev/null || echo "none")
    if [ "$rc" = 0 ]; then
      echo "  fuzz $t: $(tail -n 1 "$out/$t.log"), ok"
    else
      echo "  fuzz $t: FAILED (exit code $rc); log $out/$t.log, its last lines:"
      show_tail "$out/$t.log"
      failed=$((failed + 1))
    fi
  done
  echo "fuzz targets: $([ $failed -eq 0 ] && echo ok || echo "$failed FAILED") ($(took $start)); logs $out/"
  [ $failed -eq 0 ]
}

# Every object file of the product (what `lumo`, `lumo-sandbox` and `lumo-modem` are linked from)
# compiled as the release preset compiles it (configured into a folder of its own, so that the
# release build of `make run` is left as it is), GCC at -O2, warnings as errors, nothing linked:
# what GCC warns about and clang does not, the optimiser's warnings included
# (-Wmaybe-uninitialized, -Warray-bounds, -Wstringop-overflow: a front-end pass never sees them),
# fails here. The tests are left out: the optimiser's warnings are about the product's code, and
# the sanitizer builds compile the tests with warnings as errors (`make test-release` compiles
# them with GCC too). Without debug information (-g0): GCC's code and its warnings do not depend
# on -g, and a unit costs about 0.56 of its time with it. It runs from the start beside the builds
# and the tests at the lowest priority, on the time they leave a core idle, at most 4 compilers at
# once (about 0.7 GB each), through the compiler cache, and prints its line once the
# thread-sanitizer tests have ended. Cold it costs about half of the 49 CPU minutes the whole
# preset took (MEASUREMENTS.md); a unit unchanged since the last run comes from the cache.
gcc_warnings() {
  nice -n 19 cmake --preset release -B build/gcc-warnings \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" &&
    nice -n 19 python3 scripts/gcc_warnings.py build/gcc-warnings "$((JOBS < 4 ? JOBS : 4))" lumo lumo-sandbox lumo-modem
}
stage "gcc warnings (release compiler, optimised)" "$LOGS/gcc-warnings.log" gcc_warnings \
  >"$LOGS/gcc-warnings.line" 2>&1 &
warnings=$!

tested=0
# The first stage is the longest (cold on 2 cores about 11 min) and prints its line when it ends.
echo "build test preset: building, $JOBS jobs; log $LOGS/build-test.log"
if stage "build test preset" "$LOGS/build-test.log" build test; then
  tests "tests (address, undefined)" build/test tests || status=1
  tested=1
else
  status=1
fi
if stage "build tsan preset" "$LOGS/build-tsan.log" build tsan lumo_tests; then
  tests "threading tests (thread sanitizer)" build/tsan tests-tsan -L '^platform/(core|net)$' || status=1
else
  status=1
fi
wait "$warnings" || status=1
cat "$LOGS/gcc-warnings.line"
if [ $tested = 1 ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  fuzz || status=1
fi
echo "make test: $([ $status -eq 0 ] && echo ok || echo FAILED) ($(took $began)); logs in $LOGS/"
exit $status
