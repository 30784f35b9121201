#!/bin/sh
# Runs one of the MCP SDK client scripts from the folder where an install test put the SDK,
# when node and that installation are there (exit code 77 otherwise).
#   run-sdk-script.sh <install folder> <install test> <script in it> [its arguments…]
set -u
dir=$1
install_test=$2
script=$3
shift 3
if ! command -v node >/dev/null 2>&1; then
    echo "SKIP: node is not installed, so the MCP SDK client test cannot run"
    exit 77
fi
if [ ! -d "$dir/node_modules/@modelcontextprotocol/sdk" ]; then
    echo "SKIP: the MCP SDK is not installed in $dir (see the $install_test test)"
    exit 77
fi
exec node "$dir/$script" "$@"
