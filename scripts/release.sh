#!/usr/bin/env bash
# release.sh [--build-root DIR] [--out DIR]
# Builds the release from the committed tree (HEAD, never uncommitted
# changes) and writes into OUT (default dist/):
#   opxdec-VERSION-windows.zip   x86/ and x64/ opxdec.kpi, opxdec2.kpi and opxdec.exe, README.txt, LICENSE
#   opxdec_VERSION-1_amd64.deb   the tool, the native module, the manual page
#   opxdec-VERSION-web.zip       the web page, to serve from any folder
#   SHA256SUMS                   over all three
# Two runs on one commit give the same bytes: every time stamp is the commit's
# (SOURCE_DATE_EPOCH), archive entries are sorted, paths of the build machine
# are mapped away, and the PE files carry no link time. The builds go to
# BUILD_ROOT (default build/release) and hold no tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build_root=build/release
out=dist
while [ $# -gt 0 ]; do
  case $1 in
    --build-root) build_root=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: scripts/release.sh [--build-root DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done
scripts/install-deps.sh

# Where users report problems; written into the zip's README.txt and the package.
contact=opxdec@example.org

version=$(sed -n 's/^project(opxdec VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
deb_version=$version-1
changelog_version=$(sed -n '1s/^opxdec (\([^)]*\)).*/\1/p' packaging/debian/changelog)
if [ "$changelog_version" != "$deb_version" ]; then
  echo "release.sh: packaging/debian/changelog starts with $changelog_version, not $deb_version" >&2
  exit 1
fi

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export TZ=UTC LC_ALL=C
umask 022

mkdir -p "$build_root" "$out"
build_root=$(cd "$build_root" && pwd)
out=$(cd "$out" && pwd)
rm -rf "$build_root"/{source,x86,x64,linux,web,stage}
source=$build_root/source
mkdir -p "$source"
git archive --format=tar HEAD | tar -x -C "$source"

# build NAME CMAKE-ARGS...: the tool and the module in BUILD_ROOT/NAME.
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
  cmake --build "$dir" --target opxdec opxdec_module opxdec2_module
}

build x86 -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake"
build x64 -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-x86_64.cmake"
# The package's programs get Debian's hardening flags, as a Debian build gives
# them (without the debugging information, which would be stripped again).
debian_flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1" | sed 's/\(^\| \)-g\( \|$\)/ /'; }
hardening="$(debian_flags CPPFLAGS) $(debian_flags CXXFLAGS)"
CFLAGS=$hardening CXXFLAGS=$hardening build linux -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_EXE_LINKER_FLAGS="$(debian_flags LDFLAGS)" -DCMAKE_MODULE_LINKER_FLAGS="$(debian_flags LDFLAGS)"

stage=$build_root/stage
# stamp DIR: every file and folder under DIR gets the commit's time.
stamp() { find "$1" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +; }
# fill TEMPLATE: the template with the release's values.
fill() {
  sed -e "s/@VERSION@/$version/g" -e "s/@DEB_VERSION@/$deb_version/g" -e "s/@CONTACT@/$contact/g" \
    -e "s/@DEPENDS@/${depends:-}/g" -e "s/@INSTALLED_SIZE@/${installed_size:-}/g" "$1"
}

# The zip. Windows users read the texts in Notepad, so their lines end in CR LF.
windows=$stage/windows
for arch in x86 x64; do
  mkdir -p "$windows/$arch"
  prefix=$([ $arch = x86 ] && echo i686 || echo x86_64)-w64-mingw32
  cp "$build_root/$arch/plugin/opxdec.kpi" "$windows/$arch/"
  cp "$build_root/$arch/plugin2/opxdec2.kpi" "$windows/$arch/"
  "$prefix-strip" -o "$windows/$arch/opxdec.exe" "$build_root/$arch/tools/opxdec.exe"
done
fill packaging/windows/README.txt | sed 's/$/\r/' >"$windows/README.txt"
sed 's/$/\r/' LICENSE >"$windows/LICENSE"
chmod -R u=rwX,go=rX "$windows"
stamp "$windows"
zip_name=opxdec-$version-windows.zip
rm -f "$out/$zip_name"
(cd "$windows" && find . -type f | sort | sed 's|^\./||' | zip -X -D -q -9 "$out/$zip_name" -@)

# The package: the staging tree, the manual page from the tool's own help, the
# dependencies from the binaries.
package=$stage/debian/opxdec
linux=$build_root/linux
libdir=usr/lib/x86_64-linux-gnu/opxdec
mkdir -p "$package"/{DEBIAN,usr/bin,$libdir,usr/share/man/man1,usr/share/doc/opxdec}
strip --remove-section=.comment --remove-section=.note -o "$package/usr/bin/opxdec" "$linux/tools/opxdec"
strip --remove-section=.comment --remove-section=.note --strip-unneeded -o "$package/$libdir/opxdec.so" \
  "$linux/plugin/opxdec.so"
chmod 0755 "$package/usr/bin/opxdec"
chmod 0644 "$package/$libdir/opxdec.so"

# Each subcommand's help becomes a section of the page, beside the main help.
subcommands=$stage/subcommands.h2m
{
  echo "[SUBCOMMANDS]"
  for command in info decode host encode; do
    echo ".SS $command"
    echo ".nf"
    "$linux/tools/opxdec" "$command" --help | sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
    echo ".fi"
  done
  echo "[FILES]"
  echo ".TP"
  echo "/$libdir/opxdec.so"
  echo "the input plugin module; \\fB\\-\\-module\\fR names it (or another module of the same interface)"
} >"$subcommands"
help2man --no-info --no-discard-stderr --include="$subcommands" \
  --name="show, convert and replay Ombrin PCM sample files" "$linux/tools/opxdec" |
  gzip -9n >"$package/usr/share/man/man1/opxdec.1.gz"
fill packaging/debian/copyright >"$package/usr/share/doc/opxdec/copyright"
fill packaging/debian/changelog | gzip -9n >"$package/usr/share/doc/opxdec/changelog.Debian.gz"

printf 'Source: opxdec\n\nPackage: opxdec\nArchitecture: amd64\n' >"$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O -e"$package/usr/bin/opxdec" -e"$package/$libdir/opxdec.so" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "release.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# encode reads audio files through libsndfile, which the tool loads only when
# it first needs it: the binaries do not name it, so the package does.
depends="$depends, libsndfile1"
# As dpkg-gencontrol counts it: a KiB for every started KiB of a file, one for every folder.
installed_size=$(cd "$package" && find usr \( -type f -printf '%s\n' \) -o \( -type d -printf '1024\n' \) |
  awk '{ total += int(($1 + 1023) / 1024) } END { print total }')
fill packaging/debian/control >"$package/DEBIAN/control"
(cd "$package" && find usr -type f | sort | xargs md5sum >DEBIAN/md5sums)
chmod 0644 "$package"/DEBIAN/*
chmod -R go-w "$package"
stamp "$package"
deb_name=opxdec_${deb_version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$package" "$out/$deb_name" >/dev/null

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

(cd "$out" && sha256sum "$zip_name" "$deb_name" "$web_zip_name" >SHA256SUMS)
echo "release in $out:"
(cd "$out" && ls -l "$zip_name" "$deb_name" "$web_zip_name" && cat SHA256SUMS)
