#!/usr/bin/env bash
# Installs, on a Debian machine, whatever the build and the tests need and is
# missing. Needs root (or sudo) only when something is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# libclang-rt-dev follows the default clang, whatever its version; dpkg-buildpackage
# refuses to build the packages without build-essential.
packages=(build-essential cmake ninja-build g++ clang libclang-rt-dev googletest libgtest-dev libbenchmark-dev
          libcli11-dev g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 python3 sox
          libsndfile1-dev libsoxr-dev g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64
          ffmpeg git dpkg-dev help2man lintian man-db zip unzip emscripten chromium clang-format-14 flac
          debhelper abigail-tools pkg-config shared-mime-info libgstreamer1.0-dev
          libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base
          gstreamer1.0-plugins-good gstreamer1.0-plugins-base-apps hyperfine lighttpd time
          libsox-dev libsox-fmt-alsa python3-numpy python3-soundfile python3-pytest dh-python
          pybuild-plugin-pyproject python3-all python3-setuptools
          audacious audacious-dev audacious-plugins vlc-bin vlc-plugin-base libvlccore-dev libvlc-dev libvlc-bin
          mpv libmpv-dev)
# The web page's tests run under Node.js with its npm. A machine may have a
# Node.js of its own, beside which Debian's npm cannot be installed: only a
# missing one is taken from Debian.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
exec scripts/install-packages.sh "${packages[@]}"
