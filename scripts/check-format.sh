#!/usr/bin/env bash
# check-format.sh [FILE...]: fails when a C++ file is not laid out as the
# tree's .clang-format says, and names each such file. Without arguments it
# checks every C++ source, header and header template that git tracks.
# clang-format 14 is the one the tree is laid out with: another version lays
# out some constructs differently and would flag files nobody changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
format=${CLANG_FORMAT:-clang-format-14}

if [ $# -gt 0 ]; then
  files=("$@")
else
  cd "$root"
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.h.in')
fi
[ ${#files[@]} -gt 0 ] || { echo "check-format: no files to check" >&2; exit 2; }

if output=$("$format" --style="file:$root/.clang-format" --dry-run --Werror "${files[@]}" 2>&1); then
  exit 0
fi
mapfile -t badly_laid_out < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$output" |
                              sort -u)
if [ ${#badly_laid_out[@]} -eq 0 ]; then
  # Not a layout fault: an unreadable file or configuration, said as is.
  printf '%s\n' "$output" >&2
  echo "check-format: $format failed" >&2
  exit 2
fi
printf '%s\n' "${badly_laid_out[@]}" >&2
echo "check-format: ${#badly_laid_out[@]} file(s) above are not laid out as .clang-format says" \
     "(lay them out with: $format -i FILE...)" >&2
exit 1
