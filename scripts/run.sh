#!/usr/bin/env bash
# Starts the application in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
exec build/release/bin/lumo "$@"
