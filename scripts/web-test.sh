#!/usr/bin/env bash
# Builds the web page and tests it in Chromium (tests/web/), against the
# native tool of the gcc preset (built here when missing). Screenshots and
# generated files are left in build/web-test/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/web.sh --build-only
if [ ! -x build/gcc/tools/opxdec ]; then
  cmake --preset gcc >/dev/null
  cmake --build --preset gcc --target opxdec
fi
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
cd tests/web
node --test --test-concurrency=1 page.test.mjs
