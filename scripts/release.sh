#!/usr/bin/env bash
# release.sh [--build-root DIR] [--out DIR] [--windows-builds X86-TREE X64-TREE]
# Builds the release from the committed tree (HEAD, never uncommitted
# changes) and writes into OUT (default dist/):
#   opxdec-VERSION-windows.zip   x86/ and x64/ opxdec.kpi, opxdec2.kpi, opxdec.exe, opxdec.dll and its
#                                import library libopxdec.dll.a; include/opxdec/opxdec.h and
#                                opxdec_version.h, README.txt, LICENSE
#   *_VERSION-1_{amd64,all}.deb  debian/ built by dpkg-buildpackage: opxdec (the tool, the native
#                                modules, the manual page, the samples), libopxdec0, libopxdec-dev,
#                                libsox-fmt-opxdec, python3-opxdec (all) and, from a tree with
#                                src/gst/, gstreamer1.0-opxdec
#   opxdec-VERSION-web.zip       the web page, to serve from any folder
#   SHA256SUMS                   over all of them
# Two runs on one commit give the same bytes: every time stamp is the commit's
# (SOURCE_DATE_EPOCH), archive entries are sorted, paths of the build machine
# are mapped away, and the PE files carry no link time. The builds go to
# BUILD_ROOT (default build/release) and hold no tests.
# --windows-builds takes the zip's programs from those build trees (the
# tested mingw and mingw64 ones, whose presets map paths as the release
# does) instead of building them: from a clean checkout of HEAD they give the
# bytes of the release's own builds.
set -euo pipefail
cd "$(dirname "$0")/.."
build_root=build/release
out=dist
windows_builds=()
while [ $# -gt 0 ]; do
  case $1 in
    --build-root) build_root=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --windows-builds) windows_builds=("$2" "$3"); shift 3 ;;
    *) echo "usage: scripts/release.sh [--build-root DIR] [--out DIR] [--windows-builds X86-TREE X64-TREE]" >&2
       exit 2 ;;
  esac
done
scripts/install-deps.sh

# Where users report problems; written into the zip's README.txt and the package.
contact=opxdec@example.org

version=$(sed -n 's/^project(opxdec VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
deb_version=$version-1
changelog_version=$(sed -n '1s/^opxdec (\([^)]*\)).*/\1/p' debian/changelog)
if [ "$changelog_version" != "$deb_version" ]; then
  echo "release.sh: debian/changelog starts with $changelog_version, not $deb_version" >&2
  exit 1
fi

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export TZ=UTC LC_ALL=C
umask 022

mkdir -p "$build_root" "$out"
build_root=$(cd "$build_root" && pwd)
out=$(cd "$out" && pwd)
rm -rf "$build_root"/{source,x86,x64,linux,web,stage,debian}
source=$build_root/source
mkdir -p "$source"
git archive --format=tar HEAD | tar -x -C "$source"

# build NAME CMAKE-ARGS...: the tool, the module and the library in BUILD_ROOT/NAME.
build() {
  local name=$1
  shift
  local dir=$build_root/$name
  local map="-ffile-prefix-map=$source=. -ffile-prefix-map=$dir=."
  echo "=== release: $name"
  # Through CFLAGS and CXXFLAGS, which CMake puts before a toolchain's own
  # flags (the 32-bit build's SSE2): -DCMAKE_C_FLAGS would replace those, and
  # the release would not be the build that the tests ran.
  CFLAGS="${CFLAGS:-} $map" CXXFLAGS="${CXXFLAGS:-} $map" \
    cmake -S "$source" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOPX_BUILD_TESTS=OFF -DOPX_WERROR=ON \
    "$@" >/dev/null
  cmake --build "$dir" --target opxdec opxdec_module opxdec2_module opxdec_library
}

declare -A windows_tree
if [ ${#windows_builds[@]} -eq 2 ]; then
  windows_tree=([x86]=$(cd "${windows_builds[0]}" && pwd) [x64]=$(cd "${windows_builds[1]}" && pwd))
  echo "=== release: the Windows programs of ${windows_tree[x86]} and ${windows_tree[x64]}"
else
  build x86 -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake"
  build x64 -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-x86_64.cmake"
  windows_tree=([x86]=$build_root/x86 [x64]=$build_root/x64)
fi
stage=$build_root/stage
# stamp DIR: every file and folder under DIR gets the commit's time.
stamp() { find "$1" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +; }
# fill TEMPLATE: the template with the release's values.
fill() {
  sed -e "s/@VERSION@/$version/g" -e "s/@DEB_VERSION@/$deb_version/g" -e "s/@CONTACT@/$contact/g" "$1"
}

# The zip. Windows users read the texts in Notepad, so their lines end in CR LF.
windows=$stage/windows
for arch in x86 x64; do
  mkdir -p "$windows/$arch"
  prefix=$([ $arch = x86 ] && echo i686 || echo x86_64)-w64-mingw32
  tree=${windows_tree[$arch]}
  cp "$tree/plugin/opxdec.kpi" "$windows/$arch/"
  cp "$tree/plugin2/opxdec2.kpi" "$windows/$arch/"
  "$prefix-strip" -o "$windows/$arch/opxdec.exe" "$tree/tools/opxdec.exe"
  cp "$tree/lib/opxdec.dll" "$tree/lib/libopxdec.dll.a" "$windows/$arch/"
done
mkdir -p "$windows/include/opxdec"
cp include/opxdec/opxdec.h "${windows_tree[x64]}/lib/include/opxdec/opxdec_version.h" "$windows/include/opxdec/"
fill packaging/windows/README.txt | sed 's/$/\r/' >"$windows/README.txt"
sed 's/$/\r/' LICENSE >"$windows/LICENSE"
chmod -R u=rwX,go=rX "$windows"
stamp "$windows"
zip_name=opxdec-$version-windows.zip
rm -f "$out/$zip_name"
(cd "$windows" && find . -type f | sort | sed 's|^\./||' | zip -X -D -q -9 "$out/$zip_name" -@)

# The packages, as Debian builds them: debian/ through dpkg-buildpackage and
# debhelper, in a copy of the source of their own (the .debs land beside it).
echo "=== release: debian packages"
packages=$build_root/debian
mkdir -p "$packages/opxdec-$version"
git archive --format=tar HEAD | tar -x -C "$packages/opxdec-$version"
# With Debian's own python3 and tools: another python3 first on PATH would
# build the Python package for an interpreter the package does not serve.
if ! (cd "$packages/opxdec-$version" && env -u PYTHONPATH PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  dpkg-buildpackage -us -uc -b -j4 >"$packages/build.log" 2>&1); then
  tail -40 "$packages/build.log" >&2
  echo "release.sh: dpkg-buildpackage failed; the whole log is $packages/build.log" >&2
  exit 1
fi
mapfile -t deb_names < <(cd "$packages" && ls -- *_"${deb_version}"_amd64.deb *_"${deb_version}"_all.deb)
rm -f "$out"/*_amd64.deb "$out"/*_all.deb
for deb_name in "${deb_names[@]}"; do cp "$packages/$deb_name" "$out/"; done

# The web page: the core in WebAssembly and the page's files.
echo "=== release: web"
web=$build_root/web
NODE_PATH=${NODE_PATH:-/usr/share/nodejs} cmake -S "$source" -B "$web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DOPX_BUILD_TESTS=OFF -DOPX_BUILD_TOOLS=OFF -DOPX_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$source=. -ffile-prefix-map=$web=." >/dev/null
NODE_PATH=${NODE_PATH:-/usr/share/nodejs} cmake --build "$web" >/dev/null
chmod -R u=rwX,go=rX "$web/page"
stamp "$web/page"
web_zip_name=opxdec-$version-web.zip
rm -f "$out/$web_zip_name"
(cd "$web/page" && find . -type f | sort | sed 's|^\./||' | zip -X -D -q -9 "$out/$web_zip_name" -@)

(cd "$out" && sha256sum "$zip_name" "${deb_names[@]}" "$web_zip_name" >SHA256SUMS)
echo "release in $out:"
(cd "$out" && ls -l "$zip_name" "${deb_names[@]}" "$web_zip_name" && cat SHA256SUMS)
