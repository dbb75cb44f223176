#!/usr/bin/env bash
# The main job: installs what is missing, builds everything natively, converts
# every bundled sample to WAV with opxdec (into out/samples) and prints what
# opxdec reports about each.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=build/run-samples
out=out/samples
cmake --preset gcc -B "$build" >/dev/null
cmake --build "$build"
opxdec="$build/tools/opxdec"

samples=(samples/*.opd samples/*.opg samples/*.opx)
mkdir -p "$out"
"$opxdec" decode --force -d "$out" "${samples[@]}"
echo
"$opxdec" info "${samples[@]}"
echo
echo "WAV files in $out:"
for sample in "${samples[@]}"; do
  name=$(basename "${sample%.*}").wav
  printf '  %-16s %8d bytes\n' "$name" "$(stat -c %s "$out/$name")"
done
