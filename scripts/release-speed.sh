#!/usr/bin/env bash
# release-speed.sh [ZIP]: times the release zip's decoders against those of
# the tested builds (the mingw and mingw64 presets, built first), side by
# side under Wine: `opxdec.exe decode` of an hour of 44.1 kHz compressed
# audio to standard output, each program beside its own module. Rounds of
# hyperfine take every command in turn, so that a change in the machine's
# load touches each alike; the medians are over all rounds. A run that
# fails (Wine on a loaded machine, rarely) is counted and left out. Prints
# the figures only: how fast is no test's business.
#
#   scripts/release-speed.sh [ZIP]   ZIP defaults to dist/opxdec-VERSION-windows.zip
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
version=$(sed -n 's/^project(opxdec VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
zip=${1:-dist/opxdec-$version-windows.zip}
scripts/install-packages.sh hyperfine unzip
for preset in mingw mingw64; do
  [ -f "build/$preset/plugin/opxdec.kpi" ] || { echo "release-speed.sh: build the $preset preset first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work/release"
for arch in x86 x64; do
  preset=$([ $arch = x86 ] && echo mingw || echo mingw64)
  mkdir -p "$work/tested/$arch"
  cp "build/$preset/tools/opxdec.exe" "build/$preset/plugin/opxdec.kpi" "$work/tested/$arch/"
done
# Random codes: the decoder does the same work whatever the codes are.
python3 - "$work/hour.opx" <<'EOF'
import random, struct, sys
data_size = 3600 * 44100 // 2
with open(sys.argv[1], "wb") as out:
    out.write(struct.pack("<4sIBBH16s", b"MCPO", data_size, 0, 0x42, 44100, bytes(16)))
    out.write(random.Random(3600).randbytes(data_size))
EOF

wine32=("$top/cmake/wine-run.sh" "$top/build/mingw/wineprefix")
wine64=("$top/cmake/wine-run.sh" --win64 "$top/build/mingw64/wineprefix")
for round in 1 2 3 4 5; do
  for arch in x86 x64; do
    if [ $arch = x86 ]; then wine="${wine32[*]}"; else wine="${wine64[*]}"; fi
    hyperfine -N -i --style none -w 1 -r 4 --export-json "$work/$arch-$round.json" \
      -n "$arch release" "$wine $work/release/$arch/opxdec.exe decode -o - $work/hour.opx" \
      -n "$arch tested" "$wine $work/tested/$arch/opxdec.exe decode -o - $work/hour.opx" >/dev/null
  done
done
python3 - "$work" <<'EOF'
import glob, json, statistics, sys
times, failed = {}, {}
for path in sorted(glob.glob(f"{sys.argv[1]}/*.json")):
    for result in json.load(open(path))["results"]:
        runs = list(zip(result["times"], result["exit_codes"]))
        times.setdefault(result["command"], []).extend(time for time, code in runs if code == 0)
        failed[result["command"]] = failed.get(result["command"], 0) + sum(code != 0 for _, code in runs)
if not all(times.values()):
    sys.exit("release-speed.sh: a program failed on every run: " + ", ".join(n for n, t in times.items() if not t))
wall = {name: statistics.median(values) for name, values in times.items()}
print(f"  decode of an hour under Wine, medians over 5 rounds of 4 runs ({sum(failed.values())} failed runs left out)")
for arch in ("x86", "x64"):
    release, tested = wall[f"{arch} release"], wall[f"{arch} tested"]
    print(f"  {arch}: the zip's {release:.3f} s, the tested build's {tested:.3f} s, zip / tested {release / tested:.3f}x")
EOF
