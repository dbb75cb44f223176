#!/usr/bin/env bash
# Times GStreamer playing an hour of a 44.1 kHz stream through the plugin
# against the same pipeline on a WAV of the same samples (wavparse), side by
# side in one hyperfine run (runs alternating): both
#   gst-launch-1.0 filesrc location=FILE ! decodebin ! fakesink
# with the stream compressed (4-bit), raw 16-bit and raw 8-bit. The WAVs are
# what opxdec decode writes of each stream, so both sides hold the same
# samples; the figure is each stream's mean time over its WAV's.
#
#   scripts/bench-gst.sh [RUNS]     RUNS defaults to 5
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
scripts/install-deps.sh
build=build/bench-gst
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOPX_BUILD_TESTS=OFF -DOPX_BUILD_GST=ON \
      -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
cmake --build "$build" -j 4 --target opxdec gstopxdec >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GST_PLUGIN_PATH=$PWD/$build/gst GST_REGISTRY=$work/registry.bin
# An hour of fixed pseudo-random bytes: every byte is two valid codes, and
# raw streams take any byte as samples.
python3 - "$work" <<'PY'
import random, struct, sys
rate, seconds = 44100, 3600
generator = random.Random(1)
for name, flags, size in (("hour.opx", 0x42, rate * seconds // 2), ("hour.opg", 0x41, rate * seconds * 2),
                          ("hour.opd", 0x40, rate * seconds)):
    with open(sys.argv[1] + "/" + name, "wb") as out:
        out.write(b"MCPO" + struct.pack("<IBBH", size, 0, flags, rate) + bytes(16))
        for start in range(0, size, 1 << 20):
            out.write(generator.randbytes(min(1 << 20, size - start)))
PY
commands=()
for kind in opx opg opd; do
  "$build/tools/opxdec" decode -o "$work/hour-$kind.wav" "$work/hour.$kind" >/dev/null
  commands+=("gst-launch-1.0 -q filesrc location=$work/hour.$kind ! decodebin ! fakesink"
             "gst-launch-1.0 -q filesrc location=$work/hour-$kind.wav ! decodebin ! fakesink")
done
gst-inspect-1.0 opxdec >/dev/null  # the registry is built before the first timed run
hyperfine -N -w 1 -r "$runs" --export-json "$work/times.json" "${commands[@]}"
python3 - "$work/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
for stream, wav in zip(results[0::2], results[1::2]):
    name = stream["command"].split("location=")[1].split()[0].rsplit("/", 1)[1]
    print("%s: %.3f s, its WAV %.3f s: %.2fx" % (name, stream["mean"], wav["mean"], stream["mean"] / wav["mean"]))
PY
