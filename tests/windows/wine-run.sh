#!/usr/bin/env bash
# Runs a program of the Windows cross build under 64-bit Wine: the emulator that ctest uses.
#
#   wine-run.sh PROGRAM.exe [ARGUMENT...]   run it; exits with the program's exit code
#   wine-run.sh --fresh-prefix BUILD_DIR    replace the build tree's prefix by a new one
#   wine-run.sh --warm-up BUILD_DIR         make the prefix if needed and start Wine's server and
#                                           services
#   wine-run.sh --start-server BUILD_DIR    start the prefix's Wine server unless it runs
#   wine-run.sh --stop-server BUILD_DIR     end the prefix's Wine server and its processes
#
# A caller that holds the prefix's lock itself (LUMIVAR_WINE_LOCK_HELD=1) runs without taking it;
# --start-server and --stop-server are only for such callers.
#
# The prefix lives in the build tree (<build>/wine/prefix), never in the user's home; it is made
# on first use. Programs find the build's DLLs (the test double of icu.dll) through WINEPATH.
# A shared lock is held while a program runs and an exclusive one while the prefix is made, so
# a prefix is never replaced under a running program.
#
# The prefix's Wine server never leaves on its own. Left to itself, it leaves a set time after its
# last program ended (Debian's wineserver command makes that time zero unless told otherwise), and
# a program that connects while it is leaving is ended by it at once: exit status 1, not a line
# of output. Here only a holder of the exclusive lock stops the server: the runs that need the
# prefix to themselves, a new prefix, and a watcher that stops it after a quiet minute. A program
# holds the shared lock from before it starts the server until it has ended, so no program meets a
# server that is leaving.
set -euo pipefail

export WINEARCH=win64 WINEDEBUG=-all
# No prompts to install Wine's .NET or HTML engines into a new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

# Seconds without a new program after which the watcher stops the server.
quiet_time=60
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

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

prefix_of() {  # build dir
  echo "${LUMIVAR_WINE_PREFIX:-$1/wine/prefix}"
}

start_server() {  # with WINEPREFIX set and the lock held
  # A bare -p: no time limit (it overrides the zero that Debian's command puts first). The server
  # keeps no standard stream of ours: a test's output would stay open as long as it runs.
  local status=0
  "$wineserver" -p </dev/null >/dev/null 2>&1 || status=$?
  # 2: a server already runs.
  if [[ $status != 0 && $status != 2 ]]; then
    echo "wine-run.sh: Wine's server did not start (status $status)" >&2
    return 1
  fi
}

stop_server() {  # with WINEPREFIX set and the exclusive lock held
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
}

make_prefix() {  # under the exclusive lock
  export WINEPREFIX=$1
  if [[ -d $WINEPREFIX ]]; then
    # Wine's processes may still write into the prefix until their server has gone.
    stop_server
    rm -rf "$WINEPREFIX"
  fi
  mkdir -p "$(dirname "$WINEPREFIX")"
  # wineboot starts a server of its own, which leaves with it (its services shut down first);
  # nothing else runs in the prefix meanwhile.
  "${wine[@]}" wineboot --init </dev/null >/dev/null 2>&1
  "$wineserver" -w
  [[ -d $WINEPREFIX/drive_c/windows/system32 ]] || { echo "wine-run.sh: wineboot made no prefix" >&2; return 1; }
}

ensure_prefix() {
  mkdir -p "$(dirname "$prefix")"
  if [[ ! -f $prefix/system.reg ]]; then
    (
      flock -x 9
      [[ -f $prefix/system.reg ]] || make_prefix "$prefix"
    ) 9>"$prefix.lock"
  fi
}

# The watcher: one per prefix, detached from the program that started it. It takes the exclusive
# lock only when no program has started for the quiet time, so it never waits in a program's way
# for long, and it lets go of its own lock before the prefix's: a program that gets the prefix next
# finds no watcher and starts one.
stop_when_quiet() {
  exec 8>"$prefix.watcher" 9>"$prefix.lock"
  flock -n 8 || exit 0
  local last
  while sleep 5; do
    last=$(stat -c %Y "$prefix.last-start" 2>/dev/null) || last=0
    (($(date +%s) - last >= quiet_time)) || continue
    flock -x -n 9 || continue
    last=$(stat -c %Y "$prefix.last-start" 2>/dev/null) || last=0
    if (($(date +%s) - last >= quiet_time)); then
      export WINEPREFIX=$prefix
      stop_server
      exec 8>&-
      exit 0
    fi
    flock -u 9
  done
}

arguments=("$@")
warm_up=0
case ${1:-} in
  --fresh-prefix)
    build=$(cd "$2" && pwd)
    prefix=$(prefix_of "$build")
    mkdir -p "$(dirname "$prefix")"
    (
      flock -x 9
      make_prefix "$prefix"
    ) 9>"$prefix.lock"
    echo "fresh Wine prefix: $prefix"
    exit 0
    ;;
  --start-server)
    export WINEPREFIX=$(prefix_of "$(cd "$2" && pwd)")
    start_server
    exit 0
    ;;
  --stop-server)
    export WINEPREFIX=$(prefix_of "$(cd "$2" && pwd)")
    stop_server
    exit 0
    ;;
  --stop-when-quiet)
    prefix=$(prefix_of "$2")
    stop_when_quiet
    ;;
  --warm-up)
    # Test discovery gives each program a few seconds only, less than a cold start of Wine's
    # services takes; this brings them up once before it.
    build=$(cd "$2" && pwd)
    warm_up=1
    program=cmd.exe
    program_args=(/c exit 0)
    ;;
  *)
    program=$1
    shift
    program_args=("$@")
    build=$(build_root "$program")
    ;;
esac
prefix=$(prefix_of "$build")
ensure_prefix

# Nothing of Wine runs before the lock is held, not even the server: a caller that holds the
# exclusive lock stops the server and waits for its end, which a server started meanwhile would
# keep from coming. The lock's descriptor stays with flock itself (-o): Wine's long-lived helper
# processes must not inherit it.
if [[ ${LUMIVAR_WINE_LOCK_HELD:-} != 1 ]]; then
  LUMIVAR_WINE_LOCK_HELD=1 LUMIVAR_WINE_SHARED=1 exec flock -s -o "$prefix.lock" "$self" "${arguments[@]}"
fi

export WINEPREFIX=$prefix
start_server
if [[ ${LUMIVAR_WINE_SHARED:-} == 1 ]]; then
  unset LUMIVAR_WINE_SHARED
  touch "$prefix.last-start"
  if flock -n "$prefix.watcher" true; then
    setsid -f "$self" --stop-when-quiet "$build" </dev/null >/dev/null 2>&1 8>&- 9>&-
  fi
fi
dlls=$build/wine/dlls
[[ -d $dlls ]] && export WINEPATH="Z:${dlls//\//\\}"
if ((warm_up)); then
  exec "${wine[@]}" "$program" "${program_args[@]}" </dev/null >/dev/null 2>&1
fi
# ctest's discovery of a program's cases: once in a while Wine ends a program at its start with
# status 1 and not a line of output, and a failed discovery fails the whole run. A listing changes
# nothing, so it is asked for again (twice at most) when it comes back so; any other failure, or
# a listing with output, is passed on as it came.
if [[ " ${program_args[*]} " == *" --gtest_list_tests "* ]]; then
  for attempt in 1 2 3; do
    status=0
    listing=$("${wine[@]}" "$program" "${program_args[@]}") || status=$?
    if [[ $status != 1 || -n $listing ]]; then
      [[ -n $listing ]] && printf '%s\n' "$listing"
      exit "$status"
    fi
    echo "wine-run.sh: $(basename "$program") ended with status 1 and no listing (attempt $attempt)" >&2
  done
  exit 1
fi
exec "${wine[@]}" "$program" "${program_args[@]}"
