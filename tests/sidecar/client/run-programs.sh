#!/bin/sh
# Runs the SDK client against the real programs when node and the installed SDK are there.
#   run-programs.sh <install folder> <kelvoranth-mcp> <kelvo-ranth>
set -u
dir=$1
shift
if ! command -v node >/dev/null 2>&1; then
    echo "SKIP: node is not installed, so the MCP SDK client test cannot run"
    exit 77
fi
if [ ! -d "$dir/node_modules/@modelcontextprotocol/sdk" ]; then
    echo "SKIP: the MCP SDK is not installed in $dir (see the mcp_sdk_install test)"
    exit 77
fi
exec node "$dir/programs.mjs" "$@"
