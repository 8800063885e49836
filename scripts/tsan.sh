#!/usr/bin/env bash
# Builds the tests under ThreadSanitizer and runs those whose name matches the
# given CTest regex (default: the thread tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" tests
build="$root/build/tsan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOX_TSAN=ON -DOX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}" ctest --output-on-failure -j "$(nproc)" -R "${1:-Thread|Mutex|Event}"
