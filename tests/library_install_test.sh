#!/usr/bin/env bash
# library_install_test.sh BUILD-DIR SOURCE-DIR TOOL
# Installs the build into a fresh prefix, builds the example against it once
# through pkg-config and once through find_package(opxdec), and checks that
# both link libopxdec.so.0 and write, for every bundled sample, the samples
# and format that `opxdec decode` writes.
set -euo pipefail
build=$1 source=$2 tool=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

pc_dir=$(dirname "$(find "$prefix" -name opxdec.pc)")
export PKG_CONFIG_PATH=$pc_dir
# The .pc file names the prefix it was configured for; this tree is elsewhere.
pc() { pkg-config --define-variable=prefix="$prefix" "$@"; }
libdir=$(pc --variable=libdir opxdec)
[ -e "$libdir/libopxdec.so.0" ] || { echo "no libopxdec.so.0 in $libdir" >&2; exit 1; }
readelf -d "$libdir/libopxdec.so.0" | grep -q 'SONAME.*\[libopxdec\.so\.0\]'
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/with-pkg-config" "$source/examples/opxdec-to-wav.c" \
  $(pc --cflags --libs opxdec)
cmake -S "$source/examples" -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Werror" \
  >/dev/null
cmake --build "$work/with-cmake" >/dev/null
for program in "$work/with-pkg-config" "$work/with-cmake/opxdec-to-wav"; do
  readelf -d "$program" | grep -q 'NEEDED.*\[libopxdec\.so\.0\]'
done

mkdir "$work/tool"
"$tool" decode -d "$work/tool" "$source"/samples/*.op? >/dev/null
export LD_LIBRARY_PATH=$libdir
for sample in "$source"/samples/*.op?; do
  name=$(basename "${sample%.*}").wav
  "$work/with-pkg-config" "$sample" "$work/pc-$name"
  "$work/with-cmake/opxdec-to-wav" "$sample" "$work/cmake-$name"
  cmp "$work/pc-$name" "$work/cmake-$name"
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
echo "the example, built both ways, writes what the tool writes for every sample"
