#!/bin/bash
# Plays gift-demo.lumo: starts lumo-sandbox on free ports with a fresh data folder (SMS code fixed
# for the balance payment), runs lumo against it with a fresh home, and stops the sandbox
# afterwards.
#   tests/e2e/mall/run-gift-demo.sh [BIN_DIR]   (default: build/release/bin)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
LUMO_SANDBOX_ARGS="--sms-code 246810" LUMO_LOCATION="${LUMO_LOCATION:-31.230416,121.473701}" \
  exec "$here/../run-demo.sh" "$here/gift-demo.lumo" "${1:-$here/../../../build/release/bin}" --virtual-clock
