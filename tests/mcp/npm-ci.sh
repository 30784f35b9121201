#!/bin/sh
# Installs the pinned MCP SDK for the client test into the build tree, once: a later run with
# the same lock file finds it there and needs no network.
#   install-sdk.sh <folder with package.json and package-lock.json> <install folder> <npm cache>
set -u
src=$1
dir=$2
cache=$3
if ! command -v npm >/dev/null 2>&1; then
    echo "SKIP: npm is not installed, so the MCP SDK client test cannot run"
    exit 77
fi
mkdir -p "$dir"
if [ -d "$dir/node_modules/@modelcontextprotocol/sdk" ] && cmp -s "$src/package-lock.json" "$dir/.installed-lock.json"; then
    echo "MCP SDK already installed in $dir"
    exit 0
fi
rm -f "$dir/.installed-lock.json"
cp "$src/package.json" "$src/package-lock.json" "$dir/" || exit 1
if ! npm ci --prefix "$dir" --cache "$cache" --prefer-offline --no-audit --no-fund --loglevel=error; then
    echo "SKIP: npm ci failed (is the npm registry reachable?), so the MCP SDK client test cannot run"
    exit 77
fi
cp "$src/package-lock.json" "$dir/.installed-lock.json"
echo "MCP SDK installed in $dir"
