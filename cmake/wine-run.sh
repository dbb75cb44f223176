#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGS...]: runs a cross-built Windows program
# under Wine, quietly, in a prefix of the build tree's own. The first caller
# creates the prefix; callers running at the same time wait for it.
set -e
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
shift
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
    touch "$WINEPREFIX/.ready"
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
