#!/bin/bash
# Plays passwords-demo.lumo: starts lumo-sandbox on free ports with a fresh data folder, runs lumo
# against it with a fresh home, and stops the sandbox afterwards.
#   tests/e2e/account/run-passwords-demo.sh [BIN_DIR]   (default: build/release/bin)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
LUMO_SANDBOX_ARGS="--sms-code 246810" exec "$here/../run-demo.sh" "$here/passwords-demo.lumo" "${1:-$here/../../../build/release/bin}"
