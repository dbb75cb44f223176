#!/usr/bin/env bash
# Installs, on a Debian machine, whatever the build and the tests need and is
# missing. Needs root (or sudo) only when something is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# libclang-rt-dev follows the default clang, whatever its version.
exec scripts/install-packages.sh cmake ninja-build g++ clang libclang-rt-dev googletest libgtest-dev \
  libbenchmark-dev libcli11-dev g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 python3 sox \
  libsndfile1-dev
