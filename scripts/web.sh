#!/usr/bin/env bash
# Builds the web page (the WebAssembly core and the page's files) into
# build/web/ and serves it on 127.0.0.1 for a look.
#   scripts/web.sh [PORT]        build, then serve on http://127.0.0.1:PORT/ (default 8000)
#   scripts/web.sh --build-only  build only (what the tests use)
#   scripts/web.sh --zip OUT     build, then pack the page's files into the zip file OUT
set -euo pipefail
cd "$(dirname "$0")/.."

mode=serve port=8000 zip_out=""
case "${1:-}" in
  --build-only) mode=build ;;
  --zip) mode=zip; zip_out=${2:?--zip needs the output file}; [[ $zip_out = /* ]] || zip_out="$PWD/$zip_out" ;;
  "") ;;
  *) port=$1 ;;
esac

werror=OFF
[ "${CI:-}" = true ] && werror=ON
# Debian's Emscripten finds its JavaScript tools only through this path.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
cmake --preset wasm -DOPX_WERROR=$werror >/dev/null
cmake --build --preset wasm
rm -rf build/web
cp -r build/wasm/page build/web
echo "page: build/web ($(du -cb build/web/* | tail -1 | cut -f1) bytes)"

case $mode in
  build) ;;
  zip)
    rm -f "$zip_out"
    (cd build/web && zip -q -X -r "$zip_out" .)
    echo "wrote $zip_out" ;;
  serve)
    echo "serving http://127.0.0.1:$port/ (Ctrl-C stops)"
    exec python3 -m http.server --bind 127.0.0.1 --directory build/web "$port" ;;
esac
