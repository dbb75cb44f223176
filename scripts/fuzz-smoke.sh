#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz, in build/fuzz-smoke) and runs every
# target at the same time from its seed corpus for a bounded time, about a
# minute (FUZZ_SECONDS). Any crash, sanitizer report, broken contract, leak or
# slow input fails the run; the input is kept under build/fuzz-smoke/findings.
# Longer runs: scripts/fuzz-long.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/fuzz-run.sh build/fuzz-smoke "${FUZZ_SECONDS:-60}"
