#!/usr/bin/env bash
# Runs the page-side suite: installs its tooling from the lock file when it is missing, then
# runs every test with node's test runner. Needs LUMIVAR_DEV_TOOL (lumivar-dev), ORIEL_PROTOCOL (the
# protocol export of the build) and Chromium.
set -euo pipefail
cd "$(dirname "$0")"
: "${LUMIVAR_DEV_TOOL:?LUMIVAR_DEV_TOOL must name the lumivar-dev executable}"
: "${ORIEL_PROTOCOL:?ORIEL_PROTOCOL must name the protocol export of the build}"
export CHROMIUM="${CHROMIUM:-/usr/bin/chromium}"
if [[ ! -x $CHROMIUM ]]; then
  echo "page tests: no Chromium at $CHROMIUM (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if [[ ! -f node_modules/playwright-core/package.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test --test-concurrency=1 page.test.mjs
