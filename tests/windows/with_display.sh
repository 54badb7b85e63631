#!/usr/bin/env bash
# Runs a Windows program under Wine on an X display of its own, for programs that make real
# windows:
#
#   with_display.sh WINE_RUN BUILD_DIR PROGRAM.exe [ARGUMENT...]
#
# Wine's desktop belongs to the X display of the server's first window: the program gets the
# prefix to itself (its lock held exclusively) and a Wine server started on its display, which
# is ended again afterwards. A run that has not ended after three minutes (a normal one takes
# well under one) is stopped and fails.
set -uo pipefail
if [[ ${1:-} != --inner ]]; then
  wine_run=$1 build=$2
  prefix=${LUMIVAR_WINE_PREFIX:-$build/wine/prefix}
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  echo "$(date +%T) waiting for the Wine prefix" >&2
  flock -x 9
  echo "$(date +%T) Wine prefix held" >&2
  timeout 30 "$wine_run" --stop-server "$build"
  echo "$(date +%T) Wine server stopped" >&2
  LUMIVAR_WINE_LOCK_HELD=1 timeout -k 10 180 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inner "$@" 9>&-
  code=$?
  [[ $code == 124 || $code == 137 ]] && echo "$(date +%T) the run did not end in time" >&2
  timeout 30 "$wine_run" --stop-server "$build"
  echo "$(date +%T) ended with exit code $code" >&2
  exit $code
fi
shift
wine_run=$1
shift 2
echo "$(date +%T) display $DISPLAY" >&2
exec "$wine_run" "$@"
