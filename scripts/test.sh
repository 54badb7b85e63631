#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every suite: the Linux debug build with all
# unit and end-to-end tests, the sanitizer build with short fuzzer runs, and the Windows cross
# build with its tests under Wine. A preset that fails does not keep the others from running; the
# command fails when any of them did.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test || exit 1
jobs=$(nproc)

failed=()
for preset in linux asan windows; do
  echo "=== ${preset} ==="
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs" &&
     ctest --preset "$preset" -j "$jobs"; then
    continue
  fi
  failed+=("$preset")
done

if ((${#failed[@]})); then
  echo "=== failed: ${failed[*]} ===" >&2
  exit 1
fi
