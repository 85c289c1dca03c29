#!/bin/bash
# Plays wallet-demo.lumo: starts lumo-sandbox (offering the wallet) on free ports with a fresh data
# folder, runs lumo against it with a fresh home, and stops the sandbox afterwards.
#   tests/e2e/payment/run-wallet-demo.sh [BIN_DIR]   (default: build/release/bin)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
LUMO_SANDBOX_ARGS=--extra-pay-types \
  exec "$here/../run-demo.sh" "$here/wallet-demo.lumo" "${1:-$here/../../../build/release/bin}" --virtual-clock
