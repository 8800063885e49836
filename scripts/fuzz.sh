#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with clang into build/fuzz and runs one or
# all of them for a number of seconds each.
#   scripts/fuzz.sh [seconds] [target...]      (default: 120 seconds, every target)
#   scripts/fuzz.sh --setup                    installs what the build and the tests need,
#                                              clang with its libFuzzer runtime included
#                                              (scripts/test.sh's set-up)
#   scripts/fuzz.sh --build                    builds the harnesses only
#   scripts/fuzz.sh --built seconds target...  runs harnesses built before, without building
# CTest builds them (fuzz.build) and runs each a few seconds over its seeds (fuzz.<target>).
# Seeds come from tests/fuzz/corpus/<target>/; the growing corpus stays in
# build/fuzz/corpus/<target>/ and findings land in build/fuzz/findings/<target>/.
# Extra libFuzzer flags may be given in OX_FUZZ_FLAGS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
# The harnesses need clang and its libFuzzer runtime on top of the usual packages.
fuzz_packages=(clang libclang-rt-14-dev)

build_harnesses() {
  "$root/scripts/setup.sh" run "${fuzz_packages[@]}"
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOX_FUZZ=ON -DOX_BUILD_TESTS=OFF -DOX_BUILD_BENCH=OFF >/dev/null
  local harnesses=()
  for source in "$root"/tests/fuzz/*.cpp; do harnesses+=("fuzz_$(basename "$source" .cpp)"); done
  cmake --build "$build" -j "$(nproc)" --target "${harnesses[@]}"
}

# Longest input worth trying per target; the default suits short texts.
max_len() {
  case "$1" in
    packet_layer|http_request) echo 4096 ;;
    net_reader|xml_stream|xml_body|json|properties|lexer|references|upload|dispatch) echo 2048 ;;
    *) echo 256 ;;
  esac
}

run_harnesses() {
  local seconds=$1
  shift
  local targets=("$@")
  if [ ${#targets[@]} -eq 0 ]; then
    for program in "$build"/tests/fuzz/fuzz_*; do targets+=("$(basename "$program" | sed 's/^fuzz_//')"); done
  fi
  # The harnesses feed sizes from outside: an allocation too large is refused (null), not
  # a finding, whatever else the caller's options say.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  local status=0
  for target in "${targets[@]}"; do
    local corpus="$build/corpus/$target"
    local findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings"
    local seeds=()
    [ -d "$root/tests/fuzz/corpus/$target" ] && seeds+=("$root/tests/fuzz/corpus/$target")
    echo "== $target: $seconds s"
    "$build/tests/fuzz/fuzz_$target" "$corpus" "${seeds[@]}" -max_total_time="$seconds" \
      -max_len="$(max_len "$target")" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$findings/" ${OX_FUZZ_FLAGS:-} >"$findings/log" 2>&1 || status=1
    tail -n 30 "$findings/log"
  done
  return $status
}

case "${1:-}" in
  --setup)
    exec "$root/scripts/setup.sh" tests "${fuzz_packages[@]}" ;;
  --build)
    build_harnesses ;;
  --built)
    shift
    run_harnesses "$@" ;;
  *)
    seconds="${1:-120}"
    shift || true
    build_harnesses
    run_harnesses "$seconds" "$@" ;;
esac
