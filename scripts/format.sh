#!/usr/bin/env bash
# Formats the C++ sources git tracks with clang-format; --check only
# reports. Files git does not track (a build folder of any name, a scratch
# file) are left alone: add a new source with git add first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' 2>/dev/null || find common querygrid productgrid shoplist tests bench -name '*.cpp' -o -name '*.h')
[ ${#files[@]} -gt 0 ] || exit 0
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
