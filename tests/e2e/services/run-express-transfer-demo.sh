#!/bin/bash
# Plays express-transfer-demo.lumo (see run-demo.sh); the SMS code the script types is the
# sandbox's fixed one (--sms-code).
#   tests/e2e/services/run-express-transfer-demo.sh [BIN_DIR]   (default: build/release/bin)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
LUMO_SANDBOX_ARGS="--sms-code 246810" exec "$here/../run-demo.sh" "$here/express-transfer-demo.lumo" "${1:-$here/../../../build/release/bin}"
