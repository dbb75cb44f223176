#!/usr/bin/env bash
# Times Audacious, mpv and VLC playing an hour of a 44.1 kHz compressed
# stream through the built plugins against the same player on a WAV of the
# same samples (what opxdec decode writes), side by side in one hyperfine run:
#   audacious -H -q FILE            through the file writer, to a 16-bit WAV
#   mpv --ao=pcm FILE               to a WAV
#   cvlc --sout '#dummy' FILE       CPU time (user + system): VLC's sound
#                                   outputs play in real time, a stream output
#                                   takes the blocks as fast as they come
# and then VLC's CPU time playing 30 s of the same kind in real time through
# its file audio output (3 runs each). Each figure is the stream's mean over
# its WAV's.
#
#   scripts/bench-players.sh [RUNS]     RUNS defaults to 5
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
scripts/install-deps.sh
build=build/bench-players
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOPX_BUILD_TESTS=OFF -DOPX_BUILD_PLAYERS=ON \
      -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
cmake --build "$build" -j 4 --target opxdec opx_audacious_plugin opx_vlc_plugin opx_mpv_plugin >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# An hour and half a minute of fixed pseudo-random bytes: every byte is two valid codes.
python3 - "$work" <<'PY'
import random, struct, sys
rate = 44100
generator = random.Random(1)
for name, seconds in (("hour", 3600), ("half-minute", 30)):
    size = rate * seconds // 2
    with open("%s/%s.opx" % (sys.argv[1], name), "wb") as out:
        out.write(b"MCPO" + struct.pack("<IBBH", size, 0, 0x42, rate) + bytes(16))
        for start in range(0, size, 1 << 20):
            out.write(generator.randbytes(min(1 << 20, size - start)))
PY
for name in hour half-minute; do
  "$build/tools/opxdec" decode -o "$work/$name.wav" "$work/$name.opx" >/dev/null
  chmod 644 "$work/$name.opx" "$work/$name.wav"
done

# Audacious finds its plugins beside its executable: a copy of it, the
# system's plugin folders, ours in Input/, the file writer the one output.
system=/usr/lib/x86_64-linux-gnu/audacious
tree=$work/audacious/lib/x86_64-linux-gnu/audacious
mkdir -p "$work/audacious/bin" "$tree/Input" "$work/cfg/audacious" "$work/out"
cp /usr/bin/audacious "$work/audacious/bin/"
for kind in "$system"/*; do [ "$(basename "$kind")" = Input ] || ln -s "$kind" "$tree/"; done
ln -s "$system"/Input/*.so "$tree/Input/"
cp "$build/audacious/opxdec.so" "$tree/Input/"
printf 'format 2\noutput %s/Output/filewriter.so\nenabled 1\n' "$system" >"$work/cfg/audacious/plugin-registry"
printf '[audacious]\noutput_bit_depth=16\nresume_playback_on_startup=FALSE\n\n[filewriter]\nfile_path=file://%s\nfileext=0\nfilenamefromtags=FALSE\n' \
  "$work/out" >"$work/cfg/audacious/config"
audacious="env XDG_CONFIG_HOME=$work/cfg HOME=$work $work/audacious/bin/audacious -H -q"
mpv="mpv --no-config --vo=null --script=$PWD/$build/mpv/opxdec.so --ao=pcm --ao-pcm-file=$work/out/mpv.wav"
mkdir -p "$work/vlc" "$work/home"
cp "$build/vlc/libopxdec_plugin.so" "$work/vlc/"
chmod 777 "$work/home"
vlc="env HOME=$work/home VLC_PLUGIN_PATH=$work/vlc cvlc -q --intf dummy --no-video --play-and-exit --sout=#dummy"
[ "$(id -u)" -ne 0 ] || vlc="runuser -u nobody -- $vlc"

vlc_paced="${vlc/--sout=#dummy/--aout afile --audiofile-file=$work/home/out.wav --audiofile-format=s16}"
hyperfine -w 1 -r "$runs" --prepare "rm -f $work/out/*" --export-json "$work/times.json" \
  "$audacious $work/hour.opx" "$audacious $work/hour.wav" "$mpv $work/hour.opx" "$mpv $work/hour.wav" \
  "$vlc $work/hour.opx" "$vlc $work/hour.wav"
hyperfine -r 3 --export-json "$work/paced.json" "$vlc_paced $work/half-minute.opx" "$vlc_paced $work/half-minute.wav"
python3 - "$work/times.json" "$work/paced.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"] + json.load(open(sys.argv[2]))["results"]
players = ("audacious", "mpv", "vlc", "vlc 30 s in real time")
for player, (stream, wav) in zip(players, zip(results[0::2], results[1::2])):
    print("%s wall: stream %.2f s, WAV %.2f s: %.2fx" % (player, stream["mean"], wav["mean"],
                                                       stream["mean"] / wav["mean"]))
    cpu_stream, cpu_wav = stream["user"] + stream["system"], wav["user"] + wav["system"]
    print("%s CPU:  stream %.3f s, WAV %.3f s: %.2fx" % (player, cpu_stream, cpu_wav, cpu_stream / cpu_wav))
PY
