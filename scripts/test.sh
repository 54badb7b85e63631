#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every suite: the Linux debug build with all
# unit and end-to-end tests, the sanitizer build with short fuzzer runs, and the Windows cross
# build with its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

for preset in linux asan windows; do
  echo "=== ${preset} ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
