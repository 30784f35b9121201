#!/bin/sh
# Runs one of the MCP SDK client scripts against a Windows program started under Wine, when
# node and the installed SDK are there (exit code 77 otherwise).
#   run-sdk-client.sh <install folder> <script in it> <command that starts the program>
set -u
dir=$1
script=$2
server=$3
if ! command -v node >/dev/null 2>&1; then
    echo "SKIP: node is not installed, so the MCP SDK client test cannot run"
    exit 77
fi
if [ ! -d "$dir/node_modules/@modelcontextprotocol/sdk" ]; then
    echo "SKIP: the MCP SDK is not installed in $dir (see the wine_mcp_sdk_install test)"
    exit 77
fi
exec node "$dir/$script" "$server"
