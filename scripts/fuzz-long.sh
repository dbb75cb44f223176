#!/usr/bin/env bash
# The long fuzz run: every target at the same time for SECONDS (default 1800),
# each from its seed corpus plus what earlier long runs found, which is kept in
# build/fuzz-long/corpus. Prints each target's executions and coverage.
#   scripts/fuzz-long.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/fuzz-run.sh build/fuzz-long "${1:-1800}"
