#!/bin/bash
# Plays ovrinbt-payment-demo.lumo: starts lumo-sandbox on free ports with a fresh data folder, runs
# lumo against it with a fresh home (the script puts the simulated Ovrin Bluetooth reader on the
# radio), and stops the sandbox afterwards.
#   tests/e2e/payment/run-r70-payment-demo.sh [BIN_DIR]   (default: build/release/bin)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
LUMO_LOCATION="${LUMO_LOCATION:-31.230416,121.473701}" \
  exec "$here/../run-demo.sh" "$here/ovrinbt-payment-demo.lumo" "${1:-$here/../../../build/release/bin}"
