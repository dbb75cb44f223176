#!/usr/bin/env bash
# check-abi.sh LIBRARY HEADERS-DIR BASELINE [--write]
# Compares the binary interface of the built LIBRARY (its exported functions
# and the types they reach, from its debugging information, limited to the
# public headers in HEADERS-DIR) with the committed BASELINE, an abidw dump.
# Fails on an incompatible change (a function gone, a type changed, a new
# SONAME) and on any error of the tools; new functions pass, named, until the
# baseline is written again. --write writes BASELINE from LIBRARY instead.
set -euo pipefail
library=$1 headers=$2 baseline=$3
# The dump names no folder of the build machine, so that any build compares.
dump() {
  abidw --headers-dir "$headers" --drop-private-types --exported-interfaces-only --no-show-locs \
    --no-corpus-path --no-comp-dir-path \
    --type-id-style hash "$library" | sed "s|path='[^']*/\([^/']*\)'|path='\1'|"
}
if [ "${4:-}" = --write ]; then
  dump >"$baseline"
  echo "check-abi: wrote $baseline"
  exit 0
fi
status=0
# Every change but a new function fails: a member's type or place, a
# function gone or changed, another SONAME. abidiff's status is a bit set (1
# an error, 2 a usage error, 4 a change, 8 an incompatible change), and with
# --no-added-syms a new function is no change.
abidiff --no-added-syms "$baseline" "$library" || status=$?
if [ "$status" -ne 0 ]; then
  echo "check-abi: $library breaks the interface of $baseline (abidiff status $status)" >&2
  exit 1
fi
if ! abidiff "$baseline" "$library" >/dev/null; then
  abidiff "$baseline" "$library" || true
  echo "check-abi: new functions; write the baseline again: scripts/check-abi.sh $1 $2 $3 --write"
fi
echo "check-abi: $library keeps the interface of $baseline"
