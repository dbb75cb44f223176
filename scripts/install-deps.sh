#!/usr/bin/env bash
# Installs, on a Debian machine, whatever the build and the tests need and is
# missing. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev
          libcli11-dev g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 python3 sox
          libsndfile1-dev g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64
          git dpkg-dev help2man lintian man-db zip unzip emscripten chromium)
# The web page's tests run under Node.js with its npm. A machine may have a
# Node.js of its own, beside which Debian's npm cannot be installed: only a
# missing one is taken from Debian.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
case " ${missing[*]} " in *":i386 "*)
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386 ;;
esac
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
