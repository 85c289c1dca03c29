#!/bin/bash
# Plays nocard-demo.lumo: starts lumo-sandbox on free ports with a fresh data folder and the extra
# pay types, runs lumo against it with a fresh home, and stops the sandbox afterwards.
#   tests/e2e/payment/run-nocard-demo.sh [BIN_DIR]   (default: build/release/bin)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
LUMO_SANDBOX_ARGS="--extra-pay-types" LUMO_LOCATION="${LUMO_LOCATION:-31.230416,121.473701}" \
  exec "$here/../run-demo.sh" "$here/nocard-demo.lumo" "${1:-$here/../../../build/release/bin}"
