#!/usr/bin/env bash
# Installs the Debian packages this project builds and tests with, and any further
# packages named as arguments (scripts/fuzz.sh adds its compiler this way).
# Does nothing when everything is present.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libssl-dev libcrypto++-dev libfmt-dev
          libtinyxml-dev libboost-dev zlib1g-dev libgtest-dev libgmock-dev
          libbenchmark-dev python3 python3-cryptography python3-zeep python3-lxml
          python3-swagger-spec-validator tar gzip curl "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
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
