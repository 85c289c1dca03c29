#!/bin/bash
# Plays a terminal demo script: starts lumo-sandbox on free ports with a fresh data folder and the
# demo password "demo123", runs lumo against it with a fresh home, and stops the sandbox afterwards.
#   tests/e2e/run-demo.sh SCRIPT BIN_DIR [LUMO_ARGUMENTS...]
set -euo pipefail
script="$(realpath "$1")"
bin="$(realpath "$2")"
shift 2
work="$(mktemp -d /tmp/lumo-demo-XXXXXX)"
sandbox_pid=""
cleanup() {
  if [ -n "$sandbox_pid" ]; then kill "$sandbox_pid" 2>/dev/null || true; wait "$sandbox_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# LUMO_SANDBOX_ARGS: more sandbox options (a script that types an SMS code fixes it: --sms-code).
# shellcheck disable=SC2086
"$bin/lumo-sandbox" --data-dir "$work/sandbox" --ports 0,0,0,0,0 --demo-password demo123 \
  --password-iterations 1000 --quiet ${LUMO_SANDBOX_ARGS:-} >"$work/sandbox.log" 2>&1 &
sandbox_pid=$!
deployment="$work/sandbox/deployment.json"
for _ in $(seq 1 100); do
  [ -s "$deployment" ] && break
  sleep 0.1
done
[ -s "$deployment" ] || { echo "the sandbox did not start" >&2; cat "$work/sandbox.log" >&2; exit 1; }
mkdir -p "$work/home"
# lumo runs in the work folder: a script names what the sandbox keeps there as "sandbox/…".
cd "$work"
LUMO_HOME="$work/home" LC_ALL=C.UTF-8 "$bin/lumo" --deployment "$deployment" "$@" --script "$script"
