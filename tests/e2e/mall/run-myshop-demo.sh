#!/bin/bash
# Plays myshop-demo.lumo (see run-demo.sh) as the mall's seeded seller; `photo Photo1.jpg` takes
# the package's sample picture.
#   tests/e2e/mall/run-myshop-demo.sh [BIN_DIR]   (default: build/release/bin)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/../run-demo.sh" "$here/myshop-demo.lumo" "${1:-$here/../../../build/release/bin}"
