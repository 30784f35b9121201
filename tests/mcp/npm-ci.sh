#!/bin/sh
# Installs a pinned npm package set into the build tree, once: a later run with the same lock
# file finds it there and needs no network. Exit code 77 when it cannot be done here.
#   npm-ci.sh <folder with package.json and package-lock.json> <install folder> <npm cache> <package>
set -u
src=$1
dir=$2
cache=$3
package=$4
if ! command -v npm >/dev/null 2>&1; then
    echo "SKIP: npm is not installed, so $package cannot be installed"
    exit 77
fi
mkdir -p "$dir"
if [ -d "$dir/node_modules/$package" ] && cmp -s "$src/package-lock.json" "$dir/.installed-lock.json"; then
    echo "$package already installed in $dir"
    exit 0
fi
rm -f "$dir/.installed-lock.json"
cp "$src/package.json" "$src/package-lock.json" "$dir/" || exit 1
if ! npm ci --prefix "$dir" --cache "$cache" --prefer-offline --no-audit --no-fund --loglevel=error; then
    echo "SKIP: npm ci failed (is the npm registry reachable?), so $package cannot be installed"
    exit 77
fi
cp "$src/package-lock.json" "$dir/.installed-lock.json"
echo "$package installed in $dir"
