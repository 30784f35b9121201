#!/bin/sh
# Runs the SDK client against the real tool catalogue when node and the installed SDK are
# there. The server seeds the stand-in's sample machine into the test's own empty root.
#   run-readtools.sh <install folder> <kr-mcp-toolserver> <golden tools.json>
set -u
dir=$1
server=$2
golden=$3
if ! command -v node >/dev/null 2>&1; then
    echo "SKIP: node is not installed, so the MCP SDK client test cannot run"
    exit 77
fi
if [ ! -d "$dir/node_modules/@modelcontextprotocol/sdk" ]; then
    echo "SKIP: the MCP SDK is not installed in $dir (see the mcp_sdk_install test)"
    exit 77
fi
unset KELVORANTH_STANDIN_NOSEED
exec node "$dir/readtools.mjs" "$server" "$golden"
