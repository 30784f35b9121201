#!/bin/sh
# Runs the SDK client test when node and the installed SDK are there.
#   run-client.sh <install folder> <kr-mcp-testserver>
set -u
dir=$1
server=$2
if ! command -v node >/dev/null 2>&1; then
    echo "SKIP: node is not installed, so the MCP SDK client test cannot run"
    exit 77
fi
if [ ! -d "$dir/node_modules/@modelcontextprotocol/sdk" ]; then
    echo "SKIP: the MCP SDK is not installed in $dir (see the mcp_sdk_install test)"
    exit 77
fi
exec node "$dir/client.mjs" "$server"
