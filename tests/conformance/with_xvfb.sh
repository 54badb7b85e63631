#!/usr/bin/env bash
# Runs a program on an X server of its own, with a home of its own, as on a fresh desktop account:
#
#   with_xvfb.sh PROGRAM [ARGUMENT...]
#
# The home (and the XDG folders in it) is removed afterwards. A run that has not ended after five
# minutes is stopped and fails.
set -uo pipefail
home=$(mktemp -d "${TMPDIR:-/tmp}/oriel-conformance-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home"/{data,cache,config,runtime}
chmod 700 "$home/runtime"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
  XDG_RUNTIME_DIR=$home/runtime MESA_SHADER_CACHE_DISABLE=true NO_AT_BRIDGE=1 GTK_A11Y=none GSETTINGS_BACKEND=memory
timeout -k 10 300 xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
