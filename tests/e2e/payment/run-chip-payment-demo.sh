#!/bin/bash
# Plays chip-payment-demo.lumo: starts lumo-sandbox on free ports with a fresh data folder, runs
# lumo against it with a fresh home (the script plugs the simulated audio IC reader into the jack,
# then puts an M360 on the radio), and stops the sandbox afterwards.
#   tests/e2e/payment/run-chip-payment-demo.sh [BIN_DIR]   (default: build/release/bin)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
LUMO_LOCATION="${LUMO_LOCATION:-31.230416,121.473701}" \
  exec "$here/../run-demo.sh" "$here/chip-payment-demo.lumo" "${1:-$here/../../../build/release/bin}"
