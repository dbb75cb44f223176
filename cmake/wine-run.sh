#!/bin/sh
# wine-run.sh [--win64] PREFIX PROGRAM [ARGS...]: runs a cross-built Windows
# program under Wine, quietly, in a prefix of the build tree's own: a 32-bit
# prefix, or with --win64 a 64-bit one for x64 programs. The first caller
# creates the prefix; callers running at the same time wait for it.
# A prefix whose set-up failed is not marked ready, so the next caller tries
# again.
# wine-run.sh [--win64] PREFIX --start-session | --end-session: for a whole
# test run, one server and its session kept up (until --end-session, or ten
# minutes after the last program should the run stop short), so that no
# program waits for a session to start or for an idle one to end.
set -e
arch=win32 wine=wine
if [ "$1" = --win64 ]; then
  arch=win64 wine=/usr/lib/wine/wine64
  shift
fi
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=$arch
shift
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    if ! wineboot --init >"$WINEPREFIX.log" 2>&1 || ! wineserver -w; then
      echo "wine-run.sh: cannot set up the Wine prefix $WINEPREFIX (see $WINEPREFIX.log)" >&2
      exit 1
    fi
    touch "$WINEPREFIX/.ready"
  fi
) 9>"$WINEPREFIX.lock"
case $1 in
  --start-session)
    # A server left by a run that stopped short would refuse the new one.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    # Its helpers outlive the call: none holds the caller's output open.
    wineserver -p600 </dev/null >/dev/null 2>&1
    exec "$wine" cmd /c exit </dev/null >/dev/null 2>&1 ;;
  --end-session)
    wineserver -k >/dev/null 2>&1 || true
    exec wineserver -w ;;
esac
exec "$wine" "$@"
