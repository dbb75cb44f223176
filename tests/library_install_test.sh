#!/usr/bin/env bash
# library_install_test.sh BUILD-DIR SOURCE-DIR TOOL
# Installs the build into a fresh prefix and moves the tree elsewhere, as a
# relocated install is. Checks that the library's one version is the
# built library's, the header's, the soname's, opxdec.pc's and the CMake
# package's. Builds the example against the tree through plain pkg-config,
# through find_package(opxdec) and through its static target, and checks
# that the first two link libopxdec.so.0, the third no libopxdec, and that
# all write, for every bundled sample, the samples and format that `opxdec
# decode` writes.
set -euo pipefail
build=$1 source=$2 tool=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$work/staging" >/dev/null
mv "$work/staging" "$prefix"

pc_dir=$(dirname "$(find "$prefix" -name opxdec.pc)")
export PKG_CONFIG_PATH=$pc_dir
libdir=$(pkg-config --variable=libdir opxdec)
[ "$(realpath "$libdir")" = "$(realpath "$pc_dir/..")" ] ||
  { echo "opxdec.pc names $libdir, not the moved tree's $pc_dir/.." >&2; exit 1; }
[ -e "$libdir/libopxdec.so.0" ] || { echo "no libopxdec.so.0 in $libdir" >&2; exit 1; }

version=$(pkg-config --modversion opxdec)
cat >"$work/version.c" <<'C'
#include <opxdec/opxdec.h>
#include <stdio.h>
int main(void) {
  printf("%s %d.%d.%d\n", opx_version_string(), OPX_VERSION_MAJOR, OPX_VERSION_MINOR, OPX_VERSION_PATCH);
  return opx_version() == OPX_VERSION ? 0 : 1;
}
C
# shellcheck disable=SC2046
cc -std=c99 -o "$work/version" "$work/version.c" $(pkg-config --cflags --libs opxdec)
[ "$(LD_LIBRARY_PATH=$libdir "$work/version")" = "$version $version" ] ||
  { echo "the library and its header say $(LD_LIBRARY_PATH=$libdir "$work/version"), opxdec.pc $version" >&2; exit 1; }
readelf -d "$libdir/libopxdec.so.0" | grep -q "SONAME.*\[libopxdec\.so\.${version%%.*}\]"
[ "$(readlink "$libdir/libopxdec.so.0")" = "libopxdec.so.$version" ]
grep -q "set(PACKAGE_VERSION \"$version\")" "$libdir/cmake/opxdec/opxdecConfigVersion.cmake"

# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/with-pkg-config" "$source/examples/opxdec-to-wav.c" \
  $(pkg-config --cflags --libs opxdec)
for kind in shared:OFF static:ON; do
  cmake -S "$source/examples" -B "$work/with-cmake-${kind%:*}" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="-Werror" -DOPXDEC_STATIC="${kind#*:}" >/dev/null
  cmake --build "$work/with-cmake-${kind%:*}" >/dev/null
done
for program in "$work/with-pkg-config" "$work/with-cmake-shared/opxdec-to-wav"; do
  readelf -d "$program" | grep -q 'NEEDED.*\[libopxdec\.so\.0\]'
done
if readelf -d "$work/with-cmake-static/opxdec-to-wav" | grep -q 'NEEDED.*libopxdec'; then
  echo "the example built with opxdec::opxdec_static needs the shared library" >&2
  exit 1
fi

mkdir "$work/tool"
"$tool" decode -d "$work/tool" "$source"/samples/*.op? >/dev/null
export LD_LIBRARY_PATH=$libdir
for sample in "$source"/samples/*.op?; do
  name=$(basename "${sample%.*}").wav
  "$work/with-pkg-config" "$sample" "$work/pc-$name"
  "$work/with-cmake-shared/opxdec-to-wav" "$sample" "$work/cmake-$name"
  "$work/with-cmake-static/opxdec-to-wav" "$sample" "$work/static-$name"
  cmp "$work/pc-$name" "$work/cmake-$name"
  cmp "$work/pc-$name" "$work/static-$name"
  python3 - "$work/tool/$name" "$work/pc-$name" <<'PY'
import sys, wave
def read(path):
    with wave.open(path, "rb") as w:
        return w.getparams()[:4], w.readframes(w.getnframes())
tool, example = read(sys.argv[1]), read(sys.argv[2])
if tool != example:
    sys.exit(f"{sys.argv[2]} differs from the tool's {sys.argv[1]}: {tool[0]} against {example[0]}")
PY
done
echo "one version $version throughout; the example, built three ways, writes what the tool writes for every sample"
