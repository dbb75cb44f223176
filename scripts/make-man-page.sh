#!/usr/bin/env bash
# make-man-page.sh TOOL MODULE-PATH OUT: writes the tool's manual page to OUT
# from its own help: the main help, and each subcommand's as a section of its
# own. MODULE-PATH is where the installed module lives, named under FILES.
set -euo pipefail
tool=$1 module=$2 out=$3
include=$(mktemp)
trap 'rm -f "$include"' EXIT
{
  echo "[SUBCOMMANDS]"
  for command in info decode host encode; do
    echo ".SS $command"
    echo ".nf"
    "$tool" "$command" --help | sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
    echo ".fi"
  done
  echo "[FILES]"
  echo ".TP"
  echo "$module"
  echo "the input plugin module; \\fB\\-\\-module\\fR names it (or another module of the same interface)"
} >"$include"
help2man --no-info --no-discard-stderr --include="$include" \
  --name="show, convert and replay Ombrin PCM sample files" "$tool" >"$out"
