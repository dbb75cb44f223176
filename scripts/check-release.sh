#!/usr/bin/env bash
# check-release.sh: makes the release twice (dist/, and again in
# build/release-again) and checks that both give the same bytes; then checks
# what a user gets. The second copy's zip holds the programs of the tested
# mingw and mingw64 builds (the presets must be built first, from the
# committed tree): the same zip shows both that the Windows programs build
# reproducibly and that the release ships the programs the tests ran, with no
# second Windows build. The packages install with apt-get; the tool runs and has
# its manual page; the example builds against the installed library through
# pkg-config; the file type is known to the desktop's database; lintian finds
# neither errors nor warnings; and purging the packages leaves nothing; the
# zip's PE files are what the host's loaders need, and each opxdec.exe, unpacked, converts the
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
mapfile -t debs < <(ls dist/*_"${version}"-1_amd64.deb)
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
    /usr/share/mime/packages | /usr/share/lintian | /usr/share/lintian/overrides) continue ;; esac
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
  "./LICENSE ./README.txt ./include/opxdec/opxdec.h ./x64/libopxdec.dll.a ./x64/opxdec.dll ./x64/opxdec.exe \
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
