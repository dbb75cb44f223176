#!/usr/bin/env bash
# check-release.sh: makes the release twice (dist/, and again in
# build/release-again) and checks that both give the same bytes; then checks
# what a user gets. The second copy's zip holds the programs of the tested
# mingw and mingw64 builds (the presets must be built first, from the
# committed tree): the same zip shows both that the Windows programs build
# reproducibly and that the release ships the programs the tests ran, with no
# second Windows build. The packages install with apt-get; the tool runs and has
# its manual page; the example builds against the installed library through
# pkg-config; sox and python3 read a stream through their packages; the file
# type is known to the desktop's database; lintian finds neither errors nor
# warnings; Audacious, VLC and mpv each play a sample to its end and from a
# second in through their installed plugins; purging the packages leaves
# nothing; the zip's PE files are what the host's loaders need, and each
# opxdec.exe, unpacked, converts the
# bundled samples under Wine to the committed digests; the web page's zip
# holds the page and its WebAssembly core.
# Needs root (or sudo) for installing the package.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# sudo resets the environment, so the front end goes through env.
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -q "$@"; }

for preset in mingw mingw64; do
  [ -f "build/$preset/compile_commands.json" ] || {
    echo "check-release.sh: build the $preset preset first: the release ships its programs" >&2
    exit 1
  }
done
scripts/release.sh
scripts/release.sh --build-root build/release-again --out build/release-again/dist \
  --windows-builds build/mingw build/mingw64
echo "=== check: both runs give the same files"
cat dist/SHA256SUMS build/release-again/dist/SHA256SUMS
if ! cmp dist/SHA256SUMS build/release-again/dist/SHA256SUMS; then
  # Where the Windows programs differ, say how the builds were made differently:
  # compile options of any file, or the vector instructions of a program.
  for arch in x86 x64; do
    if [ $arch = x86 ]; then preset=mingw prefix=i686; else preset=mingw64 prefix=x86_64; fi
    objdump=$prefix-w64-mingw32-objdump
    scripts/compare-builds.py build/release/$arch build/$preset \
      --objdump $objdump build/release/$arch/plugin/opxdec.kpi build/$preset/plugin/opxdec.kpi \
      --objdump $objdump build/release/$arch/plugin2/opxdec2.kpi build/$preset/plugin2/opxdec2.kpi \
      --objdump $objdump build/release/$arch/lib/opxdec.dll build/$preset/lib/opxdec.dll \
      --objdump $objdump build/release/$arch/tools/opxdec.exe build/$preset/tools/opxdec.exe || true
  done
  echo "check-release.sh: the two copies differ (the tested Windows builds must be of the committed tree)" >&2
  exit 1
fi
(cd dist && sha256sum --check --quiet SHA256SUMS)

version=$(sed -n 's/^project(opxdec VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
deb=dist/opxdec_${version}-1_amd64.deb
mapfile -t debs < <(ls dist/*_"${version}"-1_amd64.deb dist/*_"${version}"-1_all.deb)
package_names=()
for file in "${debs[@]}"; do package_names+=("$(dpkg-deb -f "$file" Package)"); done
zip=dist/opxdec-${version}-windows.zip
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
samples=(samples/*.opd samples/*.opg samples/*.opx)

# check_digests DIR: the WAV files in DIR are those of the committed digests.
check_digests() {
  (cd "$1" && grep -v '^#' "$top/tests/tool_sample_wavs.sha256" | sha256sum --check --quiet --strict)
}

echo "=== check: the packages: ${package_names[*]}"
lintian --fail-on error,warning "${debs[@]}"
for name in "${package_names[@]}"; do
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
    echo "check-release.sh: $name is installed already; remove it first" >&2
    exit 1
  fi
done
apt_get install "${debs[@]/#/./}" >/dev/null
installed=$(dpkg-query -L "${package_names[@]}")
[ "$(opxdec --version)" = "opxdec $version" ]
mkdir "$work/native" "$work/module"
opxdec decode -d "$work/native" "${samples[@]}"
check_digests "$work/native"
opxdec --module /usr/lib/x86_64-linux-gnu/opxdec/opxdec.so decode -d "$work/module" "${samples[@]}"
check_digests "$work/module"
# The samples come along as examples, the library builds the example.
for sample in "${samples[@]}"; do cmp "$sample" "/usr/share/doc/opxdec/examples/$(basename "$sample")"; done
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror -o "$work/opxdec-to-wav" /usr/share/doc/libopxdec-dev/examples/opxdec-to-wav.c \
  $(pkg-config --cflags --libs opxdec)
"$work/opxdec-to-wav" /usr/share/doc/opxdec/examples/speech-16k.opx "$work/example.wav"
[ "$(head -c 4 "$work/example.wav")" = RIFF ]
echo "the example builds with pkg-config and decodes a sample"
# With gstreamer1.0-opxdec installed, GStreamer's own programs know the
# streams by their content (a registry of our own, so no stale one decides).
sample_bin="$work/speech-16k.bin"
cp /usr/share/doc/opxdec/examples/speech-16k.opx "$sample_bin"
GST_REGISTRY="$work/gst-registry.bin" gst-discoverer-1.0 "$sample_bin" | grep -q 'Seekable: yes'
GST_REGISTRY="$work/gst-registry.bin" timeout 120 gst-play-1.0 --no-interactive \
  --audiosink="fakesink sync=false" "$sample_bin" >/dev/null
echo "gst-discoverer-1.0 describes a stream and gst-play-1.0 plays it through the installed plugin"
# SoX reads a stream through the installed module, and Python through the
# installed package, both on the installed library.
sox /usr/share/doc/opxdec/examples/speech-16k.opx "$work/sox.flac"
[ "$(soxi -s "$work/sox.flac")" = 48000 ] && [ "$(soxi -s /usr/share/doc/opxdec/examples/speech-16k.opx)" = 48000 ]
opxdec decode -o "$work/tool.wav" /usr/share/doc/opxdec/examples/speech-16k.opx
sox "$work/sox.flac" "$work/sox.wav"
[ "$(sox "$work/sox.wav" -t raw - | sha256sum)" = "$(sox "$work/tool.wav" -t raw - | sha256sum)" ]
echo "sox converts a stream to the samples opxdec writes; soxi gives its length"
/usr/bin/python3 -c "import opxdec; print(opxdec.info('/usr/share/doc/opxdec/examples/speech-16k.opx'))" |
  grep -q '^samplerate: 16000 Hz$'
/usr/bin/python3 -m opxdec decode /usr/share/doc/opxdec/examples/speech-16k.opx "$work/python.wav"
[ "$(sox "$work/python.wav" -t raw - | sha256sum)" = "$(sox "$work/tool.wav" -t raw - | sha256sum)" ]
echo "python3 -m opxdec describes and decodes a stream through the installed package"
# Each player plays a sample to its end and from a second in, through its
# installed plugin, headless; a WAV the player writes ends with the samples
# the tool writes (the players get 16-bit samples: a compressed sample here).
players="$work/players"
mkdir -p "$players/out" "$players/home" "$players/cfg/audacious"
chmod 755 "$work" "$players"
chmod 777 "$players/out" "$players/home"
cp /usr/share/doc/opxdec/examples/speech-16k.opx "$players/speech.opx"
chmod 644 "$players/speech.opx"
opxdec decode --raw "$players/speech.opx" -o "$players/speech.raw"
tail -c +$((16000 * 2 + 1)) "$players/speech.raw" >"$players/speech-from-1s.raw"
# ends_with WAV RAW: WAV is RAW's samples behind a header (of at most 100 bytes).
ends_with() {
  local wav_size raw_size
  wav_size=$(stat -c %s "$1") raw_size=$(stat -c %s "$2")
  [ "$wav_size" -gt "$raw_size" ] && [ "$wav_size" -le $((raw_size + 100)) ] &&
    tail -c "$raw_size" "$1" | cmp -s - "$2" || {
    echo "check-release.sh: $1 does not hold the samples of $2" >&2
    return 1
  }
}
aud_plugins=/usr/lib/x86_64-linux-gnu/audacious
printf 'format 2\noutput %s/Output/filewriter.so\nenabled 1\n' "$aud_plugins" >"$players/cfg/audacious/plugin-registry"
printf '[audacious]\noutput_bit_depth=16\nresume_playback_on_startup=FALSE\n\n[filewriter]\nfile_path=file://%s\nfileext=0\nfilenamefromtags=FALSE\n' \
  "$players/out" >"$players/cfg/audacious/config"
printf 'FILE "speech.opx" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n' \
  >"$players/speech.cue"
XDG_CONFIG_HOME="$players/cfg" HOME="$players/home" timeout 120 audacious -H -q "$players/speech.opx" \
  "$players/speech.cue" >/dev/null 2>&1
# The file writer names a repeat of a name -1, -2: the whole file, then the cue sheet's two tracks.
ends_with "$players/out/speech.wav" "$players/speech.raw"
ends_with "$players/out/speech-2.wav" "$players/speech-from-1s.raw"
# cvlc refuses to run as root.
as_player=()
[ "$(id -u)" -ne 0 ] || as_player=(runuser -u nobody --)
for start in 0 1; do
  "${as_player[@]}" env HOME="$players/home" timeout 120 cvlc --intf dummy --no-video --play-and-exit --aout afile \
    --audiofile-file="$players/out/vlc-$start.wav" --audiofile-format=s16 --audiofile-channels=1 \
    --start-time=$start "$players/speech.opx" >/dev/null 2>&1
  # (mpv loads /etc/mpv/scripts/ beside the user's scripts: a home of its own, no other option.)
  env -u XDG_CONFIG_HOME HOME="$players/home" timeout 120 mpv --vo=null --ao=pcm \
    --ao-pcm-file="$players/out/mpv-$start.wav" --start=$start "$players/speech.opx" >/dev/null 2>&1
done
for player in vlc mpv; do
  ends_with "$players/out/$player-0.wav" "$players/speech.raw"
  # (mpv may start a plain WAV one sample early: the file then holds one more.)
  ends_with "$players/out/$player-1.wav" "$players/speech-from-1s.raw"
done
echo "audacious -H, cvlc and mpv play a stream to its end and from a second in through the installed plugins"
if command -v update-mime-database >/dev/null; then
  grep -q '^audio/x-ombrin-pcm$' /usr/share/mime/types
  echo "the desktop's file types know audio/x-ombrin-pcm"
fi
# A slimmed system may tell dpkg to leave out every manual page; then the
# package must still hold it.
if grep -qs '^path-exclude[= ]*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  dpkg-deb -c "$deb" | grep -q ' ./usr/share/man/man1/opxdec.1.gz$'
  echo "dpkg here leaves out manual pages; the package holds usr/share/man/man1/opxdec.1.gz"
else
  man -w opxdec
fi
apt_get purge "${package_names[@]}" >/dev/null
left=$(while read -r path; do
  # Folders that other packages share stay; everything of opxdec's own goes.
  case $path in /. | /usr | /usr/bin | /usr/lib | /usr/lib/x86_64-linux-gnu | /usr/share | /usr/share/doc | \
    /usr/share/man | /usr/share/man/man1 | /usr/include | /usr/lib/x86_64-linux-gnu/pkgconfig | \
    /usr/lib/x86_64-linux-gnu/cmake | /usr/lib/x86_64-linux-gnu/gstreamer-1.0 | /usr/share/mime | \
    /usr/lib/x86_64-linux-gnu/sox | /usr/lib/python3 | /usr/lib/python3/dist-packages | \
    /usr/share/mime/packages | /usr/share/lintian | /usr/share/lintian/overrides | /etc | /etc/mpv | \
    /usr/lib/x86_64-linux-gnu/audacious | /usr/lib/x86_64-linux-gnu/audacious/Input | /usr/lib/x86_64-linux-gnu/vlc | \
    /usr/lib/x86_64-linux-gnu/vlc/plugins | /usr/lib/x86_64-linux-gnu/vlc/plugins/demux) continue ;; esac
  if [ -e "$path" ]; then echo "$path"; fi
done <<<"$installed")
if [ -n "$left" ]; then
  echo "check-release.sh: removing the package left behind:" >&2
  echo "$left" >&2
  exit 1
fi

echo "=== check: the zip"
unzip -q "$zip" -d "$work/zip"
[ "$(cd "$work/zip" && find . -type f | sort | tr '\n' ' ')" = \
  "./LICENSE ./README.txt ./include/opxdec/opxdec.h ./include/opxdec/opxdec_version.h ./x64/libopxdec.dll.a ./x64/opxdec.dll ./x64/opxdec.exe \
./x64/opxdec.kpi ./x64/opxdec2.kpi ./x86/libopxdec.dll.a ./x86/opxdec.dll ./x86/opxdec.exe ./x86/opxdec.kpi \
./x86/opxdec2.kpi " ]
scripts/check-dll.sh pe i686-w64-mingw32-objdump "$work/zip/x86/opxdec.kpi" src/record_module/opxdec.kpi.expected
scripts/check-dll.sh pe x86_64-w64-mingw32-objdump "$work/zip/x64/opxdec.kpi" src/record_module/opxdec-x64.kpi.expected
scripts/check-dll.sh pe i686-w64-mingw32-objdump "$work/zip/x86/opxdec2.kpi" src/decoder_module/opxdec2.kpi.expected
scripts/check-dll.sh pe x86_64-w64-mingw32-objdump "$work/zip/x64/opxdec2.kpi" src/decoder_module/opxdec2-x64.kpi.expected
scripts/check-dll.sh pe i686-w64-mingw32-objdump "$work/zip/x86/opxdec.exe" packaging/windows/opxdec-x86.exe.expected
scripts/check-dll.sh pe x86_64-w64-mingw32-objdump "$work/zip/x64/opxdec.exe" \
  packaging/windows/opxdec-x64.exe.expected
scripts/check-dll.sh pe i686-w64-mingw32-objdump "$work/zip/x86/opxdec.dll" src/lib/abi/opxdec.dll.expected
scripts/check-dll.sh pe x86_64-w64-mingw32-objdump "$work/zip/x64/opxdec.dll" src/lib/abi/opxdec-x64.dll.expected
echo "=== check: the web page's zip"
unzip -q "dist/opxdec-${version}-web.zip" -d "$work/web"
for file in index.html app.js opxdec-core.mjs opxdec-core.wasm sw.js manifest.webmanifest icon.svg; do
  [ -s "$work/web/$file" ]
done
# Offline after one load: the service worker caches every file of the zip, and only those.
cached=$(sed -n "/^const kFiles/,/];/p" "$work/web/sw.js" | grep -o "'[^']*'" | tr -d "'" | grep -v '^\./$' | sort)
[ "$cached" = "$(cd "$work/web" && find . -type f | sed 's|^\./||' | sort)" ] || {
  echo "check-release: the web page's service worker does not cache exactly the zip's files" >&2
  exit 1
}
[ "$(head -c 4 "$work/web/opxdec-core.wasm" | od -An -tx1 | tr -d ' ')" = 0061736d ]  # "\0asm"
# Each program from its own folder, with the module beside it; the prefixes
# are those of the Windows test builds.
for arch in x86 x64; do
  if [ $arch = x86 ]; then wine=(cmake/wine-run.sh "$top/build/mingw/wineprefix"); else
    wine=(cmake/wine-run.sh --win64 "$top/build/mingw64/wineprefix"); fi
  mkdir "$work/$arch-out"
  (cd "$work/zip/$arch" && "$top/${wine[0]}" "${wine[@]:1}" ./opxdec.exe decode -d "$work/$arch-out" \
    "${samples[@]/#/$top/}")
  check_digests "$work/$arch-out"
  # The same through the module of the newer interface beside it.
  mkdir "$work/$arch-out2"
  (cd "$work/zip/$arch" && "$top/${wine[0]}" "${wine[@]:1}" ./opxdec.exe --module opxdec2.kpi decode \
    -d "$work/$arch-out2" "${samples[@]/#/$top/}")
  check_digests "$work/$arch-out2"
  echo "$arch/opxdec.exe converts the samples to the committed digests, through opxdec.kpi and opxdec2.kpi"
done
echo "release checked: $zip ${debs[*]}"
