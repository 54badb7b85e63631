#!/usr/bin/env bash
# Runs a client program under Xvfb, waits until its window has painted, saves a PNG screenshot of
# the window and prints the file's path.
#
#   scripts/screenshot.sh EXE [ARGS...]
#
# The window is the one titled SCREENSHOT_TITLE (default "Lumivar"); SCREENSHOT_OUT names the
# file (default: a new file under /tmp) and SCREENSHOT_WAIT the longest wait in seconds (60).
set -euo pipefail
if [[ $# -lt 1 ]]; then
  echo "usage: scripts/screenshot.sh EXE [ARGS...]" >&2
  exit 2
fi
for tool in xvfb-run xwininfo import convert; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

out=${SCREENSHOT_OUT:-$(mktemp --tmpdir lumivar-screenshot-XXXXXX.png)}
export SCREENSHOT_TARGET=$out SCREENSHOT_TITLE=${SCREENSHOT_TITLE:-Lumivar} SCREENSHOT_WAIT=${SCREENSHOT_WAIT:-60}

# Inside the X server: start the program, wait for its window, then until two screenshots a
# second apart agree and the screen is no longer blank, then keep the window's picture.
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -u
  "$@" >/dev/null 2>&1 &
  pid=$!
  trap "kill $pid 2>/dev/null; wait $pid 2>/dev/null" EXIT
  previous=""
  for ((i = 0; i < SCREENSHOT_WAIT; i++)); do
    sleep 1
    kill -0 $pid 2>/dev/null || { echo "screenshot.sh: the program ended before its window was shown" >&2; exit 1; }
    id=$(xwininfo -name "$SCREENSHOT_TITLE" 2>/dev/null | sed -n "s/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p")
    [[ -n $id ]] || continue
    import -window "$id" "$SCREENSHOT_TARGET" 2>/dev/null || continue
    colours=$(convert "$SCREENSHOT_TARGET" -format "%k" info:)
    current=$(md5sum < "$SCREENSHOT_TARGET")
    if [[ $colours -gt 1 && $current == "$previous" ]]; then exit 0; fi
    previous=$current
  done
  [[ -s $SCREENSHOT_TARGET ]] || { echo "screenshot.sh: no window titled $SCREENSHOT_TITLE appeared" >&2; exit 1; }
' screenshot "$@"
echo "$out"
