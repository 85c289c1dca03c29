#!/bin/bash
# Plays settlement-card-demo.lumo against a fresh sandbox (see run-demo.sh).
#   tests/e2e/withdrawal/run-settlement-card-demo.sh [BIN_DIR]   (default: build/release/bin)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../run-demo.sh" "$here/settlement-card-demo.lumo" "${1:-$here/../../../build/release/bin}"
