#!/bin/bash
# Plays lost-reply-demo.lumo: the sandbox drops the answer of the first card payment after making
# it; lumo runs with the simulated swipe reader plugged in, on the real clock.
#   tests/e2e/payment/run-lost-reply-demo.sh [BIN_DIR]   (default: build/release/bin)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
LUMO_SANDBOX_ARGS="--fault {\"operation\":\"TorvaCardPay\",\"kind\":\"dropReply\",\"count\":1}" \
LUMO_LOCATION="${LUMO_LOCATION:-31.230416,121.473701}" \
  exec "$here/../run-demo.sh" "$here/lost-reply-demo.lumo" "${1:-$here/../../../build/release/bin}" --reader swipe
