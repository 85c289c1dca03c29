#!/bin/bash
# Plays card-payment-demo.lumo: starts lumo-sandbox on free ports with a fresh data folder, runs
# lumo against it with a fresh home and the simulated swipe reader plugged in, and stops the
# sandbox afterwards.
#   tests/e2e/payment/run-card-payment-demo.sh [BIN_DIR]   (default: build/release/bin)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../../../build/release/bin}"
work="$(mktemp -d /tmp/lumo-card-demo-XXXXXX)"
sandbox_pid=""
cleanup() {
  if [ -n "$sandbox_pid" ]; then kill "$sandbox_pid" 2>/dev/null || true; wait "$sandbox_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
"$bin/lumo-sandbox" --data-dir "$work/sandbox" --ports 0,0,0,0,0 --demo-password demo123 \
  --password-iterations 1000 --quiet >"$work/sandbox.log" 2>&1 &
sandbox_pid=$!
deployment="$work/sandbox/deployment.json"
for _ in $(seq 1 100); do
  [ -s "$deployment" ] && break
  sleep 0.1
done
[ -s "$deployment" ] || { echo "the sandbox did not start" >&2; cat "$work/sandbox.log" >&2; exit 1; }
mkdir -p "$work/home"
LUMO_HOME="$work/home" LUMO_LOCATION="31.230416,121.473701" LC_ALL=C.UTF-8 \
  "$bin/lumo" --deployment "$deployment" --reader swipe --script "$here/card-payment-demo.lumo"
