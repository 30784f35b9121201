#!/usr/bin/env bash
# Installs every Debian package the project needs; does nothing when all are present.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ ccache pkg-config
    # the test command checks formatting
    clang-format
    # Qt 6 and the program's libraries
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-translations-l10n libgl-dev libsodium-dev libssl-dev
    libxcb1-dev libxcb-xtest0-dev libxcb-keysyms1-dev
    # screenshots and desktop tests
    xvfb xauth fonts-noto-cjk x11-utils x11-xserver-utils xdotool openbox trayer
    # the Windows build and its tests under Wine
    g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine xz-utils
    # reference tools of the benchmarks, and the MCP client tests; GNU time for their peak
    # memory, heaptrack for where a scan's memory goes
    jdupes rdfind gdu time heaptrack
    # a Qt process viewer: the reference of the start-up benchmark (a plain Qt program's start)
    qps
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
else
    echo "setup: missing packages; install them with:"
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}"
    exit 1
fi
