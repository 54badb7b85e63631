#!/usr/bin/env bash
# The client under Wine, which has no WebView2 runtime: start-up fails the way a machine without
# the runtime makes it fail, quickly, with the fatal report on standard error and exit code 101,
# after the profile folder was made. Extra command-line arguments change nothing.
#
#   no_runtime_test.sh WINE_RUN lumivar.exe BUILD_DIR
#
# Wine's desktop belongs to the X display of the server's first window: the runs share one
# display and one Wine server of their own, with no other Wine program running meanwhile.
set -uo pipefail
if [[ ${1:-} != --inner ]]; then
  prefix=${LUMIVAR_WINE_PREFIX:-$3/wine/prefix}
  exec 9>"$prefix.lock"
  flock -x 9
  "$1" --stop-server "$3"
  LUMIVAR_WINE_LOCK_HELD=1 xvfb-run -a "$0" --inner "$@"
  code=$?
  "$1" --stop-server "$3"
  exit $code
fi
shift
wine_run=$1 program=$2 build=$3
prefix=${LUMIVAR_WINE_PREFIX:-$build/wine/prefix}
profile="$prefix/drive_c/users/$(id -un)/AppData/Local/com.orvelle.quandrel"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

run() {  # name, arguments...
  local name=$1
  shift
  local start=$SECONDS
  timeout 120 "$wine_run" "$program" "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.code"
  echo "$name: exit code $(cat "$work/$name.code") after $((SECONDS - start)) s"
  sed 's/^/  stderr: /' "$work/$name.err"
}

rm -rf "$profile"
run plain
run arguments --help -x "two words" /?

for name in plain arguments; do
  [[ $(cat "$work/$name.code") == 101 ]] || fail "$name: exit code $(cat "$work/$name.code"), not 101"
  report=$(grep -m1 '^error while running the Lumivar application: ' "$work/$name.err")
  [[ -n $report ]] || fail "$name: no fatal report with the run-failure sentence"
  [[ $report == *'WebView2Error('*'0x80070002'* ]] || fail "$name: the report does not name 0x80070002: $report"
  [[ -s $work/$name.out ]] && fail "$name: wrote to standard output"
done
[[ $(grep -m1 '^error while' "$work/plain.err") == $(grep -m1 '^error while' "$work/arguments.err") ]] ||
  fail "arguments changed the report"
[[ -d $profile ]] || fail "no profile folder at $profile"

((failures == 0)) && echo "passed" || exit 1
