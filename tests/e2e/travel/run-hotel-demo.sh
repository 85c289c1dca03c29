#!/bin/bash
# Plays hotel-demo.lumo: starts lumo-sandbox on free ports with a fresh data folder, runs lumo
# against it with a fresh home, its location in Shanghai as `make run` has it, and stops the
# sandbox afterwards.
#   tests/e2e/travel/run-hotel-demo.sh [BIN_DIR]   (default: build/release/bin)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
LUMO_LOCATION="${LUMO_LOCATION:-31.2304,121.4737,上海市黄浦区人民大道200号}" \
LUMO_LOCATION_AREA="${LUMO_LOCATION_AREA:-上海市|上海市|黄浦区|200001}" \
  exec "$here/../run-demo.sh" "$here/hotel-demo.lumo" "${1:-$here/../../../build/release/bin}" --reader swipe
