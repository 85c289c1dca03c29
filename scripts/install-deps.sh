#!/usr/bin/env bash
# Installs the Debian packages the project builds and runs with. Skips what is installed;
# does nothing when everything is present. Needs root (or sudo) only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git python3
  clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-dev libcurl4-openssl-dev ca-certificates libssl-dev openssl
  libsqlite3-dev libplist-dev nlohmann-json3-dev libfmt-dev
  libzbar-dev libqrencode-dev libzint-dev libspandsp-dev libpng-dev libjpeg-dev libgif-dev
  duktape-dev libcpp-httplib-dev libsndfile1-dev libpoppler-cpp-dev
  libreadline-dev tmux
  minimodem
  libcairo2-dev libpango1.0-dev fonts-wqy-microhei
)

# A line before the step, as every step of `make run` and `make test` prints one (the check below
# asks dpkg once a package and takes a few seconds).
echo "install-deps: checking the ${#PACKAGES[@]} Debian packages the build needs..."
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: every package is installed"
  exit 0
fi

echo "install-deps: installing ${#missing[@]} packages with apt (on a fresh machine the download takes minutes): ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "install-deps: need root to install: ${missing[*]}" >&2; exit 1; }
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# -q, not -qq: a line per package fetched and set up, so a long install shows that it moves.
echo "install-deps: apt-get update..."
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "install-deps: done"
