#!/usr/bin/env bash
# The Windows stage of the tests: cross-builds the windows preset with MinGW-w64 against a
# Qt for MinGW, then runs its tests under Wine in a fresh prefix under the build tree.
# Skips (exit 0, saying so) when the cross toolchain is not at hand.
#
# Qt for MinGW: build/toolchains/qt6-mingw, unpacked from the shared toolchains folder
# beside the repository (../shared/toolchains/) when there, else built from Debian's
# source package by scripts/build-qt-mingw.sh (long: see that script).
#
# Environment: KR_WINDOWS_BUILD_DIR (default build/windows), KR_QT_MINGW_ARCHIVE (the
# Qt archive), KR_JOBS (default: the number of processors), KR_WINE_MACHINE (private, the
# default, or shared: see tests/run-wine.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
started=$(date +%s)

build=${KR_WINDOWS_BUILD_DIR:-$repo/build/windows}
toolchains=$repo/build/toolchains
qt_dir=$toolchains/qt6-mingw
archive=${KR_QT_MINGW_ARCHIVE:-$repo/../shared/toolchains/qt6.4.2-mingw-w64-x86_64.tar.xz}
jobs=${KR_JOBS:-$(nproc)}

say() { echo "test-windows: $*"; }
skip() {
    say "skipping the Windows stage: $*"
    exit 0
}

echo
echo "=== Windows stage: MinGW-w64 build, tests under Wine ==="

command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    skip "the MinGW-w64 cross compiler (x86_64-w64-mingw32-g++-posix) is not installed"
for tool in wine wineboot wineserver; do
    command -v $tool >/dev/null || skip "Wine ($tool) is not installed"
done

# --- Qt for MinGW ----------------------------------------------------------------------
# Unpacked once; a different archive (another name or size) is unpacked again.
if [ -f "$archive" ]; then
    archive_id="$(basename "$archive") $(stat -c %s "$archive")"
    if [ ! -f "$qt_dir/lib/cmake/Qt6/Qt6Config.cmake" ] || [ "$(cat "$qt_dir/.kr-archive" 2>/dev/null)" != "$archive_id" ]; then
        say "unpacking $(basename "$archive")"
        rm -rf "$qt_dir" "$toolchains/.qt6-mingw.unpack"
        mkdir -p "$toolchains/.qt6-mingw.unpack"
        tar -xJf "$archive" -C "$toolchains/.qt6-mingw.unpack"
        mv "$toolchains/.qt6-mingw.unpack/qt6-mingw" "$qt_dir"
        rm -rf "$toolchains/.qt6-mingw.unpack"
        echo "$archive_id" > "$qt_dir/.kr-archive"
    fi
elif [ ! -f "$qt_dir/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    if reason=$(scripts/build-qt-mingw.sh --check 2>&1); then
        say "no Qt for MinGW archive at $archive: building Qt from Debian's source (this takes long)"
        built=0
        scripts/build-qt-mingw.sh "$qt_dir" || built=$?
        [ $built -ne 3 ] || skip "no Qt for MinGW (no archive at $archive, and the mirrors lack a Qt source package)"
        [ $built -eq 0 ] || { say "building Qt for MinGW failed"; exit 1; }
    else
        skip "no Qt for MinGW (no archive at $archive, and it cannot be built here: $reason)"
    fi
fi

# --- configure ----------------------------------------------------------------------------
if ! cmake --preset windows -B "$build" >/dev/null; then
    say "configuring the Windows build failed"
    exit 1
fi

# --- Wine prefix, made while the build runs ----------------------------------------------
# Fresh for every run; each test then starts from a copy of it (see tests/run-wine.sh). The
# configure step names the DLL folders the prefix puts on its PATH.
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
KR_WINE_DLL_DIRS=$(cat "$build/wine-dll-dirs") tests/wine/prefix.sh "$WINEPREFIX" --fresh > "$build/wineprefix.log" 2>&1 &
prefix_job=$!

# --- build ------------------------------------------------------------------------------
build_status=0
cmake --build "$build" -j "$jobs" -- -k 0 || build_status=$? # every compile error at once
prefix_status=0
wait $prefix_job || prefix_status=$?
built=$(date +%s)
if [ $build_status -ne 0 ]; then
    say "the Windows build failed"
    exit 1
fi
if [ $prefix_status -ne 0 ] || [ ! -f "$WINEPREFIX/.kr-ready" ]; then
    say "could not create the Wine prefix (see $build/wineprefix.log)"
    exit 1
fi

# --- tests ------------------------------------------------------------------------------
xvfb_pid=
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
if [ "${KR_WINE_MACHINE:-private}" = shared ]; then
    # One server for the whole run, kept alive between tests instead of restarted by each.
    wineserver -p
fi

# Widget programs under Wine need an X display (without one they spin forever): the stage
# has its own.
unset DISPLAY
if command -v Xvfb >/dev/null; then
    . tests/wine/display.sh
    display_file=$(mktemp)
    kr_start_display "$display_file" || true
    rm -f "$display_file"
fi

test_status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure || test_status=$?
finished=$(date +%s)
say "Windows stage took $((finished - started)) s (build $((built - started)) s, tests $((finished - built)) s)"
exit $test_status
