#!/usr/bin/env bash
# check-dll.sh pe OBJDUMP MODULE EXPECTED
# check-dll.sh elf NM MODULE EXPECTED
# Describes a built module file the way the host's loader sees it (format,
# exports and, for a Windows DLL, the DLLs it imports) and compares that with
# the committed list EXPECTED. Prints the difference and fails when they
# differ.
set -euo pipefail
kind=$1 tool=$2 module=$3 expected=$4

describe_pe() {
  local dump
  dump=$("$tool" -p "$module")
  grep -o 'file format .*' <<<"$dump" | sed 's/^file //'
  grep -E '^Magic' <<<"$dump" | grep -o '(PE32[^)]*)' | tr -d '()' | sed 's/^/magic /'
  # The characteristics the host needs: a DLL, and nothing left for a debugger.
  sed -n '/^Characteristics/,/^$/p' <<<"$dump" | grep -xE '[[:space:]]+(DLL|symbols stripped)' |
    sed 's/^[[:space:]]*/characteristic /'
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/export \1/p'
  sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/import \1/p' <<<"$dump"
}

describe_elf() {
  "$tool" -D --defined-only "$module" | awk '{print "export " $NF}'
}

case $kind in
  pe) actual=$(describe_pe) ;;
  elf) actual=$(describe_elf) ;;
  *) echo "check-dll.sh: unknown kind '$kind' (pe or elf)" >&2; exit 2 ;;
esac

if ! diff -u --label expected --label "$module" <(grep -v '^#' "$expected") <(printf '%s\n' "$actual"); then
  echo "check-dll.sh: $module does not match $expected" >&2
  exit 1
fi
echo "$module matches $expected"
