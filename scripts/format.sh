#!/usr/bin/env bash
# Holds the C++ sources to the format of record (.clang-format).
#   scripts/format.sh          checks every source, names those that differ; exit 1 when any does
#   scripts/format.sh --apply  formats them in place
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 2
fi
# The sources of the repository: those git tracks, or, in a copy without its history,
# those below the project's folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t sources < <(find vesk oxwsd oxupdaterd tests bench -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)
fi
if [ "${1:-}" = "--apply" ]; then
  printf '%s\0' "${sources[@]}" | xargs -0 -n 50 "$format" -i --style=file
  exit 0
fi
differing=$(mktemp)
trap 'rm -f "$differing"' EXIT
printf '%s\0' "${sources[@]}" | xargs -0 -n 50 "$format" --dry-run --Werror --style=file 2>&1 \
  | grep ': error: ' | cut -d: -f1 | sort -u > "$differing" || true
if [ -s "$differing" ]; then
  echo "These sources differ from the format of record (scripts/format.sh --apply formats them):"
  cat "$differing"
  exit 1
fi
echo "Every source is in the format of record."
