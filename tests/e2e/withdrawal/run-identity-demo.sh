#!/bin/bash
# Plays identity-demo.lumo (see run-demo.sh); the SMS code the script types is the sandbox's fixed
# one (--sms-code); `photo Photo1.jpg` takes the package's sample picture.
#   tests/e2e/withdrawal/run-identity-demo.sh [BIN_DIR]   (default: build/release/bin)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
LUMO_SANDBOX_ARGS="--sms-code 246810" exec "$here/../run-demo.sh" "$here/identity-demo.lumo" "${1:-$here/../../../build/release/bin}"
