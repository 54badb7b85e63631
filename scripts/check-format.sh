#!/usr/bin/env bash
# Checks every C and C++ source of the repository against .clang-format; prints the files that
# differ and fails when there are any. `scripts/check-format.sh --fix` rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format.sh: clang-format is missing (scripts/install-deps.sh test installs it)" >&2; exit 1; }

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) -print | sort)
fi

if [[ ${1:-} == --fix ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi

# One run over every file; each difference is reported as "FILE:LINE:COL: error: ...".
report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1) && status=0 || status=$?
if ((status)); then
  echo "Not formatted as .clang-format says (scripts/check-format.sh --fix rewrites them):"
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/  \1/p' <<<"$report" | sort -u
  exit 1
fi
echo "${#files[@]} files formatted as .clang-format says"
