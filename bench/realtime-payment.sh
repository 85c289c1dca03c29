#!/bin/bash
# The audio-jack readers' card payments on the real clock under load: plays each reader's demo
# payment RUNS times in a row (default 20) while a busy loop runs on every core lumo may use, and
# prints the passes per reader. Not a test: a measurement of how well the audio link keeps its
# deadlines on a busy machine.
#   bench/realtime-payment.sh [BIN_DIR] [RUNS]        (default: build/release/bin, 20)
# CORES (default: every core) names the cores lumo, the sandbox and the busy loops run on, so that
# CORES=2,3 stands for a two-core machine; READERS limits the readers (e.g. READERS="swipe ic").
# Each run's outcome goes to stderr as it ends; FAILED_DIR (if set) keeps the output of every run
# that failed, as FAILED_DIR/READER-RUN.log.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$(realpath "${1:-$here/../build/release/bin}")"
runs="${2:-20}"
cores="${CORES:-0-$(($(nproc) - 1))}"
demos="$here/../tests/e2e/payment"
# reader name, script, lumo arguments
table=(
  "swipe|card-payment-demo.lumo|--reader swipe"
  "rovadari0|rovadari0-payment-demo.lumo|"
  "divirod0|divirod0-jack-demo.lumo|"
  "ic|ic-payment-demo.lumo|"
  "ruiyu|ruiyu-payment-demo.lumo|--reader ruiyu"
  "ovrin1|ovrin1-payment-demo.lumo|"
  "ovrin2|ovrin2-payment-demo.lumo|"
  "ovrin3|ovrin3-payment-demo.lumo|"
)
[ -x "$bin/lumo" ] && [ -x "$bin/lumo-sandbox" ] || { echo "lumo and lumo-sandbox are not built in $bin" >&2; exit 2; }

# One busy loop per core of the set, each bounded in time (an hour at most) and stopped at exit.
busy=()
stop_busy() { for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; }
trap stop_busy EXIT
for core in $(python3 -c "
import sys
out = []
for part in sys.argv[1].split(','):
    a, _, b = part.partition('-')
    out += range(int(a), int(b or a) + 1)
print(' '.join(map(str, out)))" "$cores"); do
  timeout 3600 taskset -c "$core" bash -c 'while :; do :; done' &
  busy+=($!)
done

printf '%-10s %6s %8s %10s\n' reader passes of "mean s"
for row in "${table[@]}"; do
  IFS='|' read -r name script args <<<"$row"
  if [ -n "${READERS:-}" ] && [[ " $READERS " != *" $name "* ]]; then continue; fi
  passes=0
  total=0
  for run in $(seq 1 "$runs"); do
    start=$(date +%s.%N)
    out="$(mktemp /tmp/lumo-bench-XXXXXX)"
    # shellcheck disable=SC2086
    if LUMO_LOCATION=31.230416,121.473701 taskset -c "$cores" \
        "$here/../tests/e2e/run-demo.sh" "$demos/$script" "$bin" $args >"$out" 2>&1; then
      passes=$((passes + 1))
      result=pass
    else
      result=FAIL
      if [ -n "${FAILED_DIR:-}" ]; then mkdir -p "$FAILED_DIR" && cp "$out" "$FAILED_DIR/$name-$run.log"; fi
    fi
    rm -f "$out"
    seconds=$(python3 -c "print(round($(date +%s.%N) - $start, 1))")
    total=$(python3 -c "print($total + $seconds)")
    echo "$name run $run: $result ($seconds s)" >&2
  done
  printf '%-10s %6d %8d %10.1f\n' "$name" "$passes" "$runs" "$(python3 -c "print($total / $runs)")"
done
