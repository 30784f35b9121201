#!/usr/bin/env bash
# Builds the programs and runs kelvo-ranth with the arguments given, for example
# scripts/run.sh --mcp-http 8765
set -euo pipefail
cd "$(dirname "$0")/.."

# Set-up and build talk on standard error: standard output is the program's own (the MCP
# modes speak JSON-RPC or print their port and token there).
{
    scripts/setup.sh
    # Optimised with debug info; the tests keep their own debug build with assertions.
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$(nproc)"
} >&2

exec build/release/bin/kelvo-ranth "$@"
