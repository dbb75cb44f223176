#!/usr/bin/env bash
# Prints the encoder's quality table: on the fixed signals of
# bench/encoder_signals.cpp, the SNR of encode then decode for the greedy
# choice and each quality level, beside ffmpeg's IMA ADPCM encoder (4 bits per
# sample, -trellis 0 and 8, decoded by ffmpeg), and the encoding speed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-packages.sh ffmpeg

build=build/snr-table
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target opx_encoder_quality >/dev/null
program="$build/bench/opx_encoder_quality"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" signals "$work"
references=()
for trellis in 0 8; do
  folder="$work/ima-trellis-$trellis"
  mkdir "$folder"
  for input in "$work"/*.wav; do
    name=$(basename "$input" .wav)
    ffmpeg -v error -i "$input" -c:a adpcm_ima_wav -trellis "$trellis" "$folder/$name.wav"
    ffmpeg -v error -i "$folder/$name.wav" -f s16le -ac 1 "$folder/$name.raw"
  done
  references+=("ffmpeg adpcm_ima_wav, -trellis $trellis=$folder")
done
"$program" table "${references[@]}"
echo "ffmpeg: $(ffmpeg -version | head -n 1)"
