#!/usr/bin/env bash
# Sets up, builds (optimised) and runs the main job: the update agent in the
# foreground with a data directory inside the build folder. Extra words go to it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"
if [ -x "$build/oxupdaterd/oxupdaterd" ]; then
  data="$build/run-data"
  mkdir -p "$data"
  exec "$build/oxupdaterd/oxupdaterd" -f -d "$data" "$@"
fi
echo "Built the library and benchmarks in $build; no daemon exists yet to run."
