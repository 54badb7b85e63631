#!/usr/bin/env bash
# Builds the client and its developer tool (the `client` preset: optimised, no tests) and runs
# the client. Without a display the client runs under Xvfb until its window has painted, and a
# screenshot of the window is saved.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake --preset client >/dev/null
# What running needs: the client, its web-process extension, and the developer tool that opens
# the welcome page.
cmake --build --preset client --target lumivar lumivar-dev oriel_web_extension
exe=build/client/host/lumivar
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$exe"
fi
exec scripts/screenshot.sh "$exe"
