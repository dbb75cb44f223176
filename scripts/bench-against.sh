#!/usr/bin/env bash
# Times this tree's opxdec against the one of an earlier commit, side by side
# (hyperfine, runs alternating): encode of a minute of 44.1 kHz mono at the
# default quality, and the start-up a batch pays per process (--version, info
# of one sample). Checks that both encode every quality table signal and
# every bundled sample (decoded) to the same bytes at every quality, and
# prints both encoders' quality tables.
#
#   scripts/bench-against.sh [REF]     REF defaults to main
set -euo pipefail
cd "$(dirname "$0")/.."
ref=${1:-main}
scripts/install-deps.sh
command -v hyperfine >/dev/null || { echo "bench-against: needs hyperfine" >&2; exit 1; }

before=build/before-src
rm -rf "$before"
mkdir -p "$before"
git archive "$ref" | tar -x -C "$before"
for tree in "$before:build/before" ".:build/after"; do
  cmake -S "${tree%%:*}" -B "${tree##*:}" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOPX_BUILD_TESTS=OFF \
        -DOPX_BUILD_BENCH=ON -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
  cmake --build "${tree##*:}" --target opxdec opx_encoder_quality >/dev/null
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/after/tools/opxdec decode -o "$work/chord.wav" samples/chord-44k.opx
sox "$work/chord.wav" "$work/minute.wav" repeat 39  # 1.5 s x 40

hyperfine -N -w 1 -r 5 \
  "build/before/tools/opxdec encode --force -o $work/before.opx $work/minute.wav" \
  "build/after/tools/opxdec encode --force -o $work/after.opx $work/minute.wav"
cmp "$work/before.opx" "$work/after.opx" && echo "encode: the same bytes"
# Every quality on the quality table's signals and the bundled samples, the
# two builds side by side.
mkdir "$work/signals"
build/after/bench/opx_encoder_quality signals "$work/signals"
for sample in samples/*.opd samples/*.opg samples/*.opx; do
  name=$(basename "$sample")
  build/after/tools/opxdec decode -o "$work/signals/sample-${name%.*}-${name##*.}.wav" "$sample"
done
for quality in 0 1 2 3 4 5 6 7 8; do
  for tree in before after; do
    for signal in "$work"/signals/*.wav; do
      build/$tree/tools/opxdec encode -j 1 --force --quality $quality -o "$signal.$tree.$quality.opx" "$signal" &
    done
  done
  wait
  for signal in "$work"/signals/*.wav; do
    cmp "$signal.before.$quality.opx" "$signal.after.$quality.opx"
  done
done
echo "encode at qualities 0 to 8: the same bytes on every signal and sample"
hyperfine -N -w 30 -r 500 "build/before/tools/opxdec --version" "build/after/tools/opxdec --version"
hyperfine -N -w 30 -r 500 "build/before/tools/opxdec info samples/chord-44k.opx" \
  "build/after/tools/opxdec info samples/chord-44k.opx"
echo "=== quality table, before"
build/before/bench/opx_encoder_quality table
echo "=== quality table, after"
build/after/bench/opx_encoder_quality table
