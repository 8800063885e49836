#!/usr/bin/env bash
# Installs what the benchmarks need and builds them, optimised, beside the daemons in
# build/release (the build of scripts/run.sh, which the benchmark scripts of bench/ start):
# the Google Benchmark programs land in build/release/bench/. Runs nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" bench
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOX_BUILD_TESTS=OFF -DOX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
echo "Benchmarks in $build/bench; the scripts of bench/ take the daemons of $build."
