#!/usr/bin/env bash
# Installs the Debian packages this project builds and tests with, and any further
# packages named as arguments (scripts/fuzz.sh adds its compiler this way), and the npm
# package of the web daemon's browser test. Does nothing when everything is present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(cmake ninja-build g++ pkg-config libssl-dev libcrypto++-dev libfmt-dev
          libtinyxml-dev libboost-dev zlib1g-dev libgtest-dev libgmock-dev
          libbenchmark-dev python3 python3-cryptography python3-zeep python3-lxml
          python3-swagger-spec-validator tar gzip zsh curl chromium nginx wrk valgrind "$@")
# strace: the agent's tests watch its system calls for the order of its flushes.
packages+=(strace)
# clang-format: the test "format" holds the sources to .clang-format.
packages+=(clang-format)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm may come with a nodejs package of its own; Debian's npm only when there is none.
command -v npm >/dev/null 2>&1 || missing+=(npm)
# node itself: the framing test holds the web daemon against node's HTTP server.
command -v node >/dev/null 2>&1 || missing+=(nodejs)

# Swagger UI for the browser test and swagger-client with ajv for the REST client test, at
# the versions package-lock.json names, without running any package's install scripts
# (none of them needs one here). npm's registry may stumble: a few tries before giving up.
install_npm_packages() {
  local dir="$root/tests/oxwsd/browser"
  local stamp="$dir/node_modules/.package-lock.json"
  if [ -f "$stamp" ] && [ "$stamp" -nt "$dir/package-lock.json" ]; then
    return 0
  fi
  for attempt in 1 2 3; do
    if (cd "$dir" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error); then
      return 0
    fi
    echo "npm ci failed (attempt $attempt)" >&2
  done
  return 1
}

if [ ${#missing[@]} -eq 0 ]; then
  install_npm_packages
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root, or install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_npm_packages
