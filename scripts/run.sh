#!/usr/bin/env bash
# Builds the programs and runs kelvo-ranth with the arguments given, for example
# scripts/run.sh --mcp-http 8765
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

exec build/default/bin/kelvo-ranth "$@"
