#!/usr/bin/env bash
# check-object-symbols.sh NM OBJECT ENTRY_REGEX: fails when OBJECT defines
# code that other objects can see, other than the symbols that ENTRY_REGEX
# matches (mangled names, extended regular expression). For an object built
# with instructions of its own (-mavx2): an inline function it defines is a
# weak or COMDAT symbol, of which the linker keeps one copy for the whole
# program, and that copy could be this object's, run on a processor without
# those instructions.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 NM OBJECT ENTRY_REGEX" >&2; exit 2; }
nm=$1 object=$2 entry=$3
# Defined, external, code: T (COMDAT functions of PE files too), W weak, i indirect.
defined=$("$nm" --defined-only --extern-only -P "$object" | awk '$2 ~ /^[TWi]$/ { print $1 }')
others=$(grep -Ev -- "$entry" <<<"$defined" || true)
if [ -n "$others" ]; then
  echo "$object defines code that other objects could take in place of their own:"
  # PE files of 32-bit Windows put an underscore before each name.
  sed 's/^__Z/_Z/' <<<"$others" | c++filt | sed 's/^/  /'
  exit 1
fi
echo "$object defines no code for other objects but: $(tr '\n' ' ' <<<"$defined")"
