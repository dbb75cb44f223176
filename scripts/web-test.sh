#!/usr/bin/env bash
# Builds the web page and tests it in Chromium (tests/web/), against the
# native tool of the gcc preset (built here when missing), after the
# stream's fault tests in its core under Node.js. Screenshots and
# generated files are left in build/web-test/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/web.sh --build-only
# The stream's fault tests in the page's core, under Node.js.
NODE_PATH=${NODE_PATH:-/usr/share/nodejs} cmake --build --preset wasm --target opxdec_web_fault_tests
node build/wasm/tests/opxdec_web_fault_tests.js
if [ ! -x build/gcc/tools/opxdec ]; then
  cmake --preset gcc >/dev/null
  cmake --build --preset gcc --target opxdec
fi
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
cd tests/web
node --test --test-concurrency=1 page.test.mjs
