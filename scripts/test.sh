#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every suite: the Linux debug build with all
# unit and end-to-end tests, the sanitizer build with short fuzzer runs, and the Windows cross
# build with its tests under Wine; then the release artefacts are built twice and compared. A step
# that fails does not keep the others from running; the command fails when any of them did.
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

# The release artefacts, built twice from the last commit in two clean clones and compared byte
# for byte (about a quarter of an hour on two cores: the builds use no compiler cache).
echo "=== reproducible ==="
python3 tests/reproducible/reproducible.py --jobs "$jobs" || failed+=(reproducible)

if ((${#failed[@]})); then
  echo "=== failed: ${failed[*]} ===" >&2
  exit 1
fi
