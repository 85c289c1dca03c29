#!/bin/bash
# Plays goods-buy-demo.lumo: starts lumo-sandbox on free ports with a fresh data folder (the goods
# mall's seller seeded), runs lumo against it with a fresh home and the simulated swipe reader
# plugged in, and stops the sandbox afterwards.
#   tests/e2e/mall/run-goods-buy-demo.sh [BIN_DIR]   (default: build/release/bin)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
LUMO_LOCATION="${LUMO_LOCATION:-31.230416,121.473701}" \
  exec "$here/../run-demo.sh" "$here/goods-buy-demo.lumo" "${1:-$here/../../../build/release/bin}" --reader swipe
