#!/usr/bin/env bash
# Sets everything up and runs every test: native with g++ and clang, under
# AddressSanitizer + UndefinedBehaviorSanitizer and ThreadSanitizer, the 32-bit
# and 64-bit Windows builds under Wine, and the release, made twice and checked.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

werror=OFF
[ "${CI:-}" = true ] && werror=ON

run_preset() {
  local preset=$1
  echo "=== $preset"
  cmake --preset "$preset" -DOPX_WERROR=$werror >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
}

for preset in gcc clang asan tsan mingw mingw64; do
  run_preset "$preset"
done
if [ -x scripts/fuzz-smoke.sh ]; then scripts/fuzz-smoke.sh; fi
echo "=== web page in Chromium"
scripts/web-test.sh
echo "=== release"
scripts/check-release.sh
echo "all test suites passed"
