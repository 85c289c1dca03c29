#!/bin/bash
# Plays zf200-payment-demo.lumo: starts lumo-sandbox on free ports with a fresh data folder, runs
# lumo against it with a fresh home (the script puts the simulated ZF200 on the radio), and stops
# the sandbox afterwards.
#   tests/e2e/payment/run-zf200-payment-demo.sh [BIN_DIR]   (default: build/release/bin)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
LUMO_LOCATION="${LUMO_LOCATION:-31.230416,121.473701}" \
  exec "$here/../run-demo.sh" "$here/zf200-payment-demo.lumo" "${1:-$here/../../../build/release/bin}"
