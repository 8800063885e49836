#!/usr/bin/env bash
# Sets up, builds every test with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs them all through CTest, the fuzz harnesses' build with clang and a short run
# of each over its seeds among them. Exit status is CTest's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The packages of the build and the tests, and clang for the fuzz harnesses.
"$root/scripts/fuzz.sh" --setup
build="${OX_TEST_BUILD_DIR:-$root/build/test}"
jobs=$(nproc)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOX_SANITIZE=ON -DOX_BUILD_BENCH=OFF \
  -DOX_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
# One slot more than there are cores: the fuzz harnesses' build (CTest fuzz.build) takes
# one for its whole run, at the lowest priority.
ctest --output-on-failure -j "$((jobs + 1))" "$@"
