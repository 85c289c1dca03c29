#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) and runs each
# one for a bounded time. FUZZ_SECONDS (default 30) per target, for as long as asked; FUZZ_RUNS
# caps the inputs per target as well (default: no cap); FUZZ_SEED fixes the mutation sequence
# (default: a new one each run); FUZZ_BUILD_DIR (default build/fuzz). A
# crash, leak or sanitizer report fails the step; the reproducer is kept in the target's artifact
# folder.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD_DIR:-build/fuzz}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-30}
JOBS=${JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

targets=()
for f in fuzz/*.cpp; do
  [ -e "$f" ] || continue
  targets+=("fuzz_$(basename "$f" .cpp)")
done
[ ${#targets[@]} -eq 0 ] && { echo "fuzz: no targets"; exit 0; }

cmake --preset fuzz -B "$BUILD" >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}"

status=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  corpus="$BUILD/corpus/$name"
  artifacts="$BUILD/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  seeds=() dict=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  [ -f "fuzz/dict/$name.dict" ] && dict+=(-dict="fuzz/dict/$name.dict")
  echo "== $t (${SECONDS_PER_TARGET}s) =="
  if ! "$BUILD/fuzz/$t" -max_total_time="$SECONDS_PER_TARGET" -runs="${FUZZ_RUNS:--1}" -seed="${FUZZ_SEED:-0}" -timeout=10 -rss_limit_mb=2048 \
      -max_len=1024 -print_final_stats=1 -artifact_prefix="$artifacts" "${dict[@]}" "$corpus" "${seeds[@]}"; then
    echo "fuzz: $t failed; reproducer in $artifacts" >&2
    status=1
  fi
done
exit $status
