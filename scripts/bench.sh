#!/usr/bin/env bash
# Builds the benchmarks and runs them natively and, as the 32-bit and the
# 64-bit Windows builds, under Wine; then times the whole `opxdec decode`
# process against ffmpeg on an hour of 44.1 kHz audio, a batch of 32 files on
# every processor (-j) against as many processes of one file each, and the
# hour written to a file against /dev/null. Each run ends with its summary,
# which names its build and the targets it is held to.
#
#   scripts/bench.sh [--quick]
#
# --quick takes fewer and shorter repetitions. The builds go to build/bench,
# build/mingw-bench and build/mingw64-bench, or under $OPX_BENCH_BUILD_ROOT
# when it is set.
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions=15
min_time=0.1
if [ "${1:-}" = --quick ]; then
  repetitions=3
  min_time=0.05
fi

scripts/install-deps.sh
# What only the benchmarks need: the peer to compare with, GNU time for peak
# memory, hyperfine for the batch and the write, and matplotlib for the plot.
scripts/install-packages.sh ffmpeg time hyperfine python3-matplotlib

root=${OPX_BENCH_BUILD_ROOT:-build}
native=$root/bench
windows=$root/mingw-bench
windows64=$root/mingw64-bench
cmake --preset bench -B "$native" >/dev/null
cmake --build "$native"
cmake --preset mingw-bench -B "$windows" >/dev/null
cmake --build "$windows" --target opx_bench
cmake --preset mingw64-bench -B "$windows64" >/dev/null
cmake --build "$windows64" --target opx_bench

echo "=== native benchmarks"
"$native/bench/opx_bench" --benchmark_repetitions=$repetitions --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=$min_time --benchmark_report_aggregates_only=true | tee "$root/bench-native.txt"

echo
echo "=== 32-bit Windows benchmarks under Wine"
cmake/wine-run.sh "$PWD/$windows/wineprefix" "$windows/bench/opx_bench.exe" \
  --repetitions=$repetitions --min_time=$min_time | tee "$root/bench-wine.txt"

echo
echo "=== 64-bit Windows benchmarks under 64-bit Wine"
cmake/wine-run.sh --win64 "$PWD/$windows64/wineprefix" "$windows64/bench/opx_bench.exe" \
  --repetitions=$repetitions --min_time=$min_time | tee "$root/bench-wine64.txt"

echo
echo "=== seek cost by the target's distance from the start: $root/seek-cost.png"
# Debian's own Python, which has its matplotlib, whatever python3 comes first on the PATH.
/usr/bin/python3 bench/plot_seeks.py "$root/seek-cost.png" native="$root/bench-native.txt" \
  "32-bit DLL under Wine=$root/bench-wine.txt" "64-bit DLL under Wine=$root/bench-wine64.txt"

echo
echo "=== whole process: opxdec decode against ffmpeg (IMA ADPCM WAV to WAV), one hour of 44.1 kHz"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

opxdec="$native/tools/opxdec"
# An hour of a 44.1 kHz tone for ffmpeg as IMA ADPCM (the same number of
# 4-bit codes), and for opxdec as a compressed stream: encoded by opxdec
# from the same tone where the tool can encode, else random codes (the
# decoder does the same work whatever the codes are). A minute of the same
# shows whether opxdec's memory grows with the file.
for seconds in 3600 60; do
  ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" -ac 1 -c:a pcm_s16le \
    "$work/tone-$seconds.wav"
done
ffmpeg -v error -i "$work/tone-3600.wav" -c:a adpcm_ima_wav "$work/hour-ima.wav"
if "$opxdec" encode --help >/dev/null 2>&1; then
  "$opxdec" encode --quality 0 -o "$work/hour.opx" "$work/tone-3600.wav"
  "$opxdec" encode --quality 0 -o "$work/minute.opx" "$work/tone-60.wav"
else
  python3 - "$work" <<'EOF'
import random, struct, sys
for name, seconds in (("hour", 3600), ("minute", 60)):
    data_size = seconds * 44100 // 2
    header = struct.pack("<4sIBBH16s", b"MCPO", data_size, 0, 0x42, 44100, bytes(16))
    with open(f"{sys.argv[1]}/{name}.opx", "wb") as out:
        out.write(header)
        out.write(random.Random(seconds).randbytes(data_size))
EOF
fi
rm "$work"/tone-*.wav

# run NAME COMMAND...: appends to $work/NAME the command's wall time in
# microseconds, its processor time (user and system) in seconds and its peak
# resident memory in KiB.
run() {
  local name=$1
  shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%U %S %M" -o "$work/usage" "$@"
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(cat "$work/usage")" >>"$work/$name"
}

cat "$work/hour.opx" "$work/hour-ima.wav" >/dev/null  # into the page cache
for round in 1 2 3; do
  run opxdec "$opxdec" decode --force -o "$work/out-opxdec.wav" "$work/hour.opx"
  run ffmpeg ffmpeg -v error -y -i "$work/hour-ima.wav" -c:a pcm_s16le "$work/out-ffmpeg.wav"
done
run opxdec-minute "$opxdec" decode --force -o "$work/out-minute.wav" "$work/minute.opx"

python3 - "$work" <<'EOF'
import statistics, sys
def figures(name):
    rows = [line.split() for line in open(f"{sys.argv[1]}/{name}")]
    wall = statistics.median(int(r[0]) / 1e6 for r in rows)
    cpu = statistics.median(float(r[1]) + float(r[2]) for r in rows)
    return wall, cpu, max(int(r[3]) for r in rows) / 1024
opx = figures("opxdec")
ff = figures("ffmpeg")
minute = figures("opxdec-minute")
print(f"  {'(medians of 3 runs)':28} {'wall':>9} {'processor':>10} {'peak memory':>12}")
print(f"  {'opxdec decode':28} {opx[0]:8.3f}s {opx[1]:9.3f}s {opx[2]:9.1f} MiB  (a one-minute file: {minute[2]:.1f} MiB)")
print(f"  {'ffmpeg':28} {ff[0]:8.3f}s {ff[1]:9.3f}s {ff[2]:9.1f} MiB")
for label, ratio in (("wall", opx[0] / ff[0]), ("processor", opx[1] / ff[1])):
    print(f"  opxdec / ffmpeg, {label:26} {ratio:6.3f}x   <= 0.30x {'met' if ratio <= 0.3 else 'MISSED'}")
EOF

echo
echo "=== whole process: a batch of 32 five-minute files (-j against xargs -P), an hour to a file against /dev/null"
# The batch: five-minute pieces of the hour, each a stream file of its own.
python3 - "$work" <<'EOF'
import struct, sys
folder = sys.argv[1]
with open(f"{folder}/hour.opx", "rb") as f:
    header, data = f.read(28), f.read()
piece = 300 * 44100 // 2
for i in range(32):
    start = i * piece % (len(data) - piece)
    with open(f"{folder}/batch-{i:02}.opx", "wb") as out:
        out.write(header[:4] + struct.pack("<I", piece) + header[8:])
        out.write(data[start:start + piece])
EOF
jobs=${OPX_BENCH_JOBS:-$(nproc)}
runs=5
[ "${1:-}" = --quick ] && runs=2
cat "$work"/batch-*.opx >/dev/null
# Rounds of hyperfine, so that a change in the machine's load touches every
# command alike; the medians are taken over all rounds.
for round in 1 2 3; do
  hyperfine --style none -w 1 -r $runs --prepare "rm -rf $work/batch-out" --export-json "$work/batch-$round.json" \
    -n "decode -j $jobs" "$opxdec decode -j $jobs -d $work/batch-out $work/batch-*.opx" \
    -n "xargs -P $jobs, one file each" "ls $work/batch-*.opx | xargs -P $jobs -n 1 $opxdec decode -d $work/batch-out" \
    -n "decode -j 1" "$opxdec decode -j 1 -d $work/batch-out $work/batch-*.opx" >/dev/null
  hyperfine --style none -w 1 -r $runs --prepare "rm -f $work/out-hour.wav" --export-json "$work/write-$round.json" \
    -n "an hour to a new file" "$opxdec decode -o $work/out-hour.wav $work/hour.opx" \
    -n "an hour to /dev/null" "$opxdec decode --force -o /dev/null $work/hour.opx" >/dev/null
done
rm -rf "$work/batch-out" "$work"/batch-*.opx "$work/out-hour.wav"

python3 - "$work" "$jobs" <<'EOF'
import glob, json, statistics, sys
folder, jobs = sys.argv[1], sys.argv[2]
times = {}
for path in sorted(glob.glob(f"{folder}/batch-*.json") + glob.glob(f"{folder}/write-*.json")):
    for result in json.load(open(path))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
wall = {name: statistics.median(values) for name, values in times.items()}
print(f"  {'(medians over 3 rounds of hyperfine)':36} {'wall':>9}")
for name, value in wall.items():
    print(f"  {name:36} {value:8.3f}s")
checks = [
    (f"decode -j {jobs} / xargs -P {jobs}", wall[f"decode -j {jobs}"] / wall[f"xargs -P {jobs}, one file each"],
     "<=", 1.2),
    (f"decode -j 1 / decode -j {jobs}", wall["decode -j 1"] / wall[f"decode -j {jobs}"], ">=", 6.0),
    ("an hour to a new file / to /dev/null", wall["an hour to a new file"] / wall["an hour to /dev/null"], "<=", 1.15),
]
for label, ratio, sense, goal in checks:
    met = ratio <= goal if sense == "<=" else ratio >= goal
    print(f"  {label:36} {ratio:6.2f}x   {sense} {goal}x {'met' if met else 'MISSED'}")
EOF
