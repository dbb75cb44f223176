#!/usr/bin/env bash
# Times GStreamer playing an hour of a 44.1 kHz stream through the plugin,
# side by side in hyperfine runs (alternating):
#  1. pulled, against the same pipeline on a WAV of the same samples
#     (wavparse): gst-launch-1.0 filesrc location=FILE ! decodebin ! fakesink
#     with the stream compressed (4-bit), raw 16-bit and raw 8-bit;
#  2. pushed from a pipe (cat FILE | ... fdsrc ! decodebin ! fakesink)
#     against pulled from the file, with the peak memory of each;
#  3. over HTTP from lighttpd on 127.0.0.1 (souphttpsrc ! decodebin !
#     fakesink), against the WAV from the same server.
# The WAVs are what opxdec decode writes of each stream, so both sides hold
# the same samples; each figure is a mean time over the other's.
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
server=
trap '[ -z "$server" ] || kill "$server"; rm -rf "$work"' EXIT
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
ratios() {  # JSON: each pair's first command's mean over its second's
  python3 - "$1" "$2" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
for first, second in zip(results[0::2], results[1::2]):
    print("%s: %.3f s, against %.3f s: %.2fx" % (sys.argv[2], first["mean"], second["mean"],
                                                 first["mean"] / second["mean"]))
    print("   %s\n   %s" % (first["command"], second["command"]))
PY
}

echo "== 1. pulled, against wavparse"
hyperfine -N -w 1 -r "$runs" --export-json "$work/times.json" "${commands[@]}"
ratios "$work/times.json" "stream / its WAV"

echo "== 2. pushed from a pipe, against pulled from the file (4-bit); the WAV through the same pipe"
pushed="bash -c 'cat $work/hour.opx | gst-launch-1.0 -q fdsrc ! decodebin ! fakesink'"
pulled="gst-launch-1.0 -q filesrc location=$work/hour.opx ! decodebin ! fakesink"
hyperfine -N -w 1 -r "$runs" --export-json "$work/push.json" "$pushed" "$pulled" \
  "bash -c 'cat $work/hour.opx | gst-launch-1.0 -q fdsrc blocksize=65536 ! decodebin ! fakesink'" "$pulled" \
  "bash -c 'cat $work/hour-opx.wav | gst-launch-1.0 -q fdsrc ! decodebin ! fakesink'" "$pushed"
ratios "$work/push.json" "first / second"
for command in "$pushed" "$pulled"; do
  /usr/bin/time -f "%M" -o "$work/peak" bash -c "$command"
  echo "peak memory $(( $(cat "$work/peak") / 1024 )) MiB: $command"
done

echo "== 3. over HTTP from lighttpd, against the WAV from the same server"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'server.document-root = "%s"\nserver.bind = "127.0.0.1"\nserver.port = %s\n' "$work" "$port" >"$work/lighttpd.conf"
/usr/sbin/lighttpd -D -f "$work/lighttpd.conf" &
server=$!
for _ in $(seq 50); do python3 -c "import socket; socket.create_connection(('127.0.0.1', $port))" 2>/dev/null && break; sleep 0.1; done
hyperfine -N -w 1 -r "$runs" --export-json "$work/http.json" \
  "gst-launch-1.0 -q souphttpsrc location=http://127.0.0.1:$port/hour.opx ! decodebin ! fakesink" \
  "gst-launch-1.0 -q souphttpsrc location=http://127.0.0.1:$port/hour-opx.wav ! decodebin ! fakesink"
ratios "$work/http.json" "HTTP stream / HTTP WAV"
