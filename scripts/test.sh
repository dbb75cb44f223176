#!/usr/bin/env bash
# Sets everything up and runs every test: native with g++, and with clang under
# AddressSanitizer + UndefinedBehaviorSanitizer and ThreadSanitizer, the 32-bit
# and 64-bit Windows builds under Wine, and the release, made twice and checked.
set -euo pipefail
cd "$(dirname "$0")/.."
# A script that lost its run bit would fail only where it is called, or be
# skipped; say so before anything runs.
for script in scripts/*.sh cmake/*.sh; do
  [ -x "$script" ] || { echo "$script is not executable (git update-index --chmod=+x $script)" >&2; exit 1; }
done
scripts/install-deps.sh
# Cheap, so before the builds: a file out of the tree's layout is named at once.
scripts/check-format.sh

werror=OFF
[ "${CI:-}" = true ] && werror=ON

run_preset() {
  local preset=$1
  echo "=== $preset"
  cmake --preset "$preset" -DOPX_WERROR=$werror >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
}

# The clang preset is for developers: its compiler's warnings (as errors) and
# an optimised clang build's test run come with asan (clang, -O1, as
# AddressSanitizer is meant to run) and tsan (clang, the same build type).
for preset in gcc asan tsan mingw mingw64; do
  run_preset "$preset"
done
scripts/fuzz-smoke.sh
echo "=== web page in Chromium"
scripts/web-test.sh
echo "=== release"
scripts/check-release.sh
echo "all test suites passed"
