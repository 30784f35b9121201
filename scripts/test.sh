#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build with the Windows stand-in, then
# the Windows build under Wine when its toolchain is at hand.
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler caches keyed on paths relative to the checkout, so a fresh clone reuses them.
export CCACHE_BASEDIR="$PWD"

scripts/setup.sh
jobs=$(nproc)

status=0
# Formatting first: it takes seconds, and a violation fails the run (after the tests, so
# their results are still seen).
scripts/check-format.sh || status=1

cmake --preset default >/dev/null
# The optimised configuration scripts/run.sh builds the program with (no tests in it) must
# configure as well; configuring takes seconds, building it is left to scripts/run.sh.
cmake --preset release >/dev/null || status=1
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs" --output-on-failure || status=1

if [ -x scripts/test-windows.sh ]; then
    scripts/test-windows.sh || status=1
fi
exit $status
