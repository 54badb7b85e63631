#!/usr/bin/env bash
# Builds the client (release) and runs it. Without a display the client runs under Xvfb for a
# few seconds and a screenshot of its window is saved.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
exe=build/release/host/lumivar
backend=$(cat build/release/oriel-backend.txt)
if [[ $backend == none || ! -d oriel/backend/$backend ]]; then
  echo "Built everything, but no window backend is built yet: the client cannot open a window." >&2
  "$exe" || true
  exit 0
fi
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$exe"
fi
exec scripts/screenshot.sh "$exe"
