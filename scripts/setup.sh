#!/usr/bin/env bash
# Installs the Debian packages that one of the project's commands needs, and any further
# packages named after the set (scripts/fuzz.sh adds its compiler this way). Does nothing
# when everything is present.
#
#   setup.sh run     building the daemons and running them (./scripts/run.sh): the compiler,
#                    CMake, the libraries, tar for the agent's installations, and python3
#                    with its cryptography module for the stand-in central server
#   setup.sh tests   the run set, and what the tests need (./scripts/test.sh): GoogleTest,
#                    the Python peers' modules, the clients and tools the process tests drive
#                    (curl, Chromium, node with the browser test's npm packages, zsh, strace,
#                    clang-format)
#   setup.sh bench   the run set, and what the benchmarks need (./scripts/bench.sh): Google
#                    Benchmark, GoogleTest (the benchmarks share the tests' helpers), wrk,
#                    nginx and valgrind for the scripts that compare and count
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

set_name="${1:-}"
case "$set_name" in
  run | tests | bench) shift ;;
  *)
    echo "usage: setup.sh run|tests|bench [package...]" >&2
    exit 2
    ;;
esac

run_packages=(cmake ninja-build g++ pkg-config libssl-dev libcrypto++-dev libfmt-dev
              libtinyxml-dev libexpat1-dev libboost-dev zlib1g-dev tar gzip python3 python3-cryptography)
bench_packages=(libbenchmark-dev libgtest-dev libgmock-dev wrk nginx valgrind openssl)
test_packages=(libgtest-dev libgmock-dev python3-zeep python3-lxml
               python3-swagger-spec-validator zsh curl chromium
               # strace: the agent's tests watch its system calls for the order of its flushes.
               strace
               # clang-format: the test "format" holds the sources to .clang-format.
               clang-format)

packages=("${run_packages[@]}")
case "$set_name" in
  tests) packages+=("${test_packages[@]}") ;;
  bench) packages+=("${bench_packages[@]}") ;;
esac
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "$set_name" = tests ]; then
  # npm may come with a nodejs package of its own; Debian's npm only when there is none.
  command -v npm >/dev/null 2>&1 || missing+=(npm)
  # node itself: the framing test holds the web daemon against node's HTTP server.
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
fi

# Swagger UI for the browser test and swagger-client with ajv for the REST client test, at
# the versions package-lock.json names, without running any package's install scripts
# (none of them needs one here). npm's registry may stumble: a few tries before giving up.
install_npm_packages() {
  [ "$set_name" = tests ] || return 0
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
