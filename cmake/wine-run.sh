#!/bin/sh
# wine-run.sh [--win64] PREFIX PROGRAM [ARGS...]: runs a cross-built Windows
# program under Wine, quietly, in a prefix of the build tree's own: a 32-bit
# prefix, or with --win64 a 64-bit one for x64 programs. The first caller
# creates the prefix; callers running at the same time wait for it.
# A prefix whose set-up failed is not marked ready, so the next caller tries
# again.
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
exec "$wine" "$@"
