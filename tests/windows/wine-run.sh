#!/usr/bin/env bash
# Runs a program of the Windows cross build under 64-bit Wine: the emulator that ctest uses.
#
#   wine-run.sh PROGRAM.exe [ARGUMENT...]   run it; exits with the program's exit code
#   wine-run.sh --fresh-prefix BUILD_DIR    replace the build tree's prefix by a new one
#   wine-run.sh --warm-up BUILD_DIR         make the prefix if needed and start Wine's server and
#                                           services, kept for a minute after the last program
#   wine-run.sh --stop-server BUILD_DIR     end the prefix's Wine server and its processes
#
# A caller that holds the prefix's lock itself (LUMIVAR_WINE_LOCK_HELD=1) runs without taking it.
#
# The prefix lives in the build tree (<build>/wine/prefix), never in the user's home; it is made
# on first use. Programs find the build's DLLs (the test double of icu.dll) through WINEPATH.
# A shared lock is held while a program runs and an exclusive one while the prefix is made, so
# a prefix is never replaced under a running program.
set -euo pipefail

export WINEARCH=win64 WINEDEBUG=-all
# No prompts to install Wine's .NET or HTML engines into a new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

if command -v wine64 >/dev/null; then
  wine=(wine64)
elif [[ -x /usr/lib/wine/wine64 ]]; then
  wine=(/usr/lib/wine/wine64)
else
  wine=(wine)
fi
wineserver=wineserver
[[ -x /usr/lib/wine/wineserver64 ]] && ! command -v wineserver >/dev/null && wineserver=/usr/lib/wine/wineserver64
command -v "$wineserver" >/dev/null || wineserver=/usr/lib/wine/wineserver

# The build tree: the nearest folder above the given path that holds CMakeCache.txt.
build_root() {
  local dir
  dir=$(cd "$(dirname "$1")" && pwd)
  while [[ $dir != / ]]; do
    [[ -f $dir/CMakeCache.txt ]] && { echo "$dir"; return; }
    dir=$(dirname "$dir")
  done
  echo "wine-run.sh: no build tree above $1" >&2
  return 1
}

make_prefix() {  # under the exclusive lock
  export WINEPREFIX=$1
  if [[ -d $WINEPREFIX ]]; then
    # Wine's processes may still write into the prefix until their server has gone.
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  mkdir -p "$(dirname "$WINEPREFIX")"
  "${wine[@]}" wineboot --init >/dev/null 2>&1
  "$wineserver" -w
  [[ -d $WINEPREFIX/drive_c/windows/system32 ]] || { echo "wine-run.sh: wineboot made no prefix" >&2; return 1; }
}

if [[ ${1:-} == --fresh-prefix ]]; then
  build=$(cd "$2" && pwd)
  prefix=${LUMIVAR_WINE_PREFIX:-$build/wine/prefix}
  mkdir -p "$(dirname "$prefix")"
  (
    flock -x 9
    make_prefix "$prefix"
  ) 9>"$prefix.lock"
  echo "fresh Wine prefix: $prefix"
  exit 0
fi

ensure_prefix() {
  mkdir -p "$(dirname "$prefix")"
  if [[ ! -f $prefix/system.reg ]]; then
    (
      flock -x 9
      [[ -f $prefix/system.reg ]] || make_prefix "$prefix"
    ) 9>"$prefix.lock"
  fi
}

if [[ ${1:-} == --stop-server ]]; then
  export WINEPREFIX=${LUMIVAR_WINE_PREFIX:-$(cd "$2" && pwd)/wine/prefix}
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  exit 0
fi

if [[ ${1:-} == --warm-up ]]; then
  # Test discovery gives each program a few seconds only, less than a cold start of Wine's
  # services takes; this brings them up once before it.
  build=$(cd "$2" && pwd)
  prefix=${LUMIVAR_WINE_PREFIX:-$build/wine/prefix}
  ensure_prefix
  export WINEPREFIX=$prefix
  "$wineserver" -p60 2>/dev/null || true
  exec flock -s -o "$prefix.lock" "${wine[@]}" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1
fi

program=$1
shift
build=$(build_root "$program")
prefix=${LUMIVAR_WINE_PREFIX:-$build/wine/prefix}
ensure_prefix

# Nothing of Wine runs before the lock is held, not even the server: a caller that holds the
# exclusive lock stops the server and waits for its end, which a server started meanwhile would
# keep from coming. The lock's descriptor stays with flock itself (-o): Wine's long-lived helper
# processes must not inherit it.
if [[ ${LUMIVAR_WINE_LOCK_HELD:-} != 1 ]]; then
  LUMIVAR_WINE_LOCK_HELD=1 exec flock -s -o "$prefix.lock" "$0" "$program" "$@"
fi

export WINEPREFIX=$prefix
# Keep the server and Wine's services up between the test programs of a run (each is short);
# a server that is already running stays as it is.
"$wineserver" -p60 2>/dev/null || true
dlls=$build/wine/dlls
[[ -d $dlls ]] && export WINEPATH="Z:${dlls//\//\\}"
exec "${wine[@]}" "$program" "$@"
