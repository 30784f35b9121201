#!/bin/sh
# Runs one cross-built Windows program (a test, or a program a test drives) under Wine in
# an environment of its own, so tests run in parallel and never touch the developer's
# files:
#   run-wine.sh <kr-winelaunch.exe> <name> <program.exe> [args…]
# From CMake, on each test: KR_WINEPREFIX (the build's prefix, which every test starts
# from), KR_WINE_TEST_ROOT (per-test folders) and KR_WINE_DLL_DIRS (Qt's and the MinGW
# runtime's DLL folders, separated by ':', which the prefix has on its machine-wide PATH).
#
# KR_WINE_MACHINE=private (the default): the test gets a prefix of its own, copied from
# the build's in a fraction of a second, with its own wineserver. Registry, services,
# user profile and Windows folder are then the test's alone, as the stand-in's root is
# on Linux; tests that change HKCU\...\Run or the environment keys cannot meet.
# KR_WINE_MACHINE=shared: every test runs in the build's prefix itself, under the one
# wineserver the caller keeps alive (wineserver -p); faster to start, but tests share all
# machine state and only get temporary and profile folders of their own.
# KR_WINE_OWN_DISPLAY=1 (private machine only): the test gets an X display of its own too.
set -eu
launcher=$(readlink -f "$1")
name=$2
program=$(readlink -f "$3")
shift 3

: "${KR_WINEPREFIX:?run-wine.sh needs KR_WINEPREFIX (set by CMake on each test)}"
here=$(cd "$(dirname "$0")" && pwd)

# Z: is the Unix root in every Wine prefix.
windows_path() {
    printf 'Z:%s' "$1" | tr '/' '\\'
}

base="${KR_WINE_TEST_ROOT:-${TMPDIR:-/tmp}/kelvoranth-wine-tests-$(id -u)}/$name"
rm -rf "$base"
mkdir -p "$base/home" "$base/tmp"

"$here/wine/prefix.sh" "$KR_WINEPREFIX"

export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
# The DLL folders are on the prefix's PATH, as for any program started from the registry's
# environment; a Wine-only addition would reach this program but none it starts with an
# environment block of its own making.
unset WINEPATH 2>/dev/null || true
# Wine and whatever it starts on the Unix side see an empty home. Wine's recycle bin is
# the freedesktop trash of that home: emptying it must never reach the developer's.
export HOME="$base/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
# As in a real user's home: Wine's recycle bin (the freedesktop trash below the data folder)
# only works when that folder exists.
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

# Wine keeps QT_*, TEMP, TMP and HOME of the Unix side for itself: kr-winelaunch sets
# these KRWIN_ names under their own names in the program's environment.
export KRWIN_QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# Qt Test writes to the debugger, not to stdout, when it sees no console window.
export KRWIN_QT_ASSUME_STDERR_HAS_CONSOLE=1
unset KELVORANTH_STANDIN_ROOT KELVORANTH_STANDIN_NOSEED KELVORANTH_STANDIN_ELEVATED KELVORANTH_STANDIN_FAULTS \
      KELVORANTH_DEV 2>/dev/null || true
cd "$base/tmp"

if [ "${KR_WINE_MACHINE:-private}" = shared ]; then
    export WINEPREFIX="$KR_WINEPREFIX"
    mkdir -p "$base/home/AppData/Roaming" "$base/home/AppData/Local"
    export KRWIN_TEMP="$(windows_path "$base/tmp")"
    export KRWIN_TMP="$KRWIN_TEMP"
    export KRWIN_USERPROFILE="$(windows_path "$base/home")"
    export KRWIN_APPDATA="$(windows_path "$base/home/AppData/Roaming")"
    export KRWIN_LOCALAPPDATA="$(windows_path "$base/home/AppData/Local")"
    exec wine "$launcher" "$(windows_path "$program")" "$@"
fi

# The program files are hard links; whatever Wine or the test may rewrite (registry
# files, hosts, ini files …) is copied.
prefix="$base/prefix"
cp -al "$KR_WINEPREFIX" "$prefix"
(cd "$KR_WINEPREFIX" && find . -type f ! -iname '*.dll' ! -iname '*.exe' ! -iname '*.sys' ! -iname '*.drv' -print0 |
    xargs -0 cp -a --parents --remove-destination -t "$prefix")
export WINEPREFIX="$prefix"
# The temporary folder lies outside the profile, as TMPDIR lies outside the home on Linux
# (Wine's default is inside the profile, which is the home), and outside the build tree.
mkdir -p "$prefix/drive_c/temp"
export KRWIN_TEMP='C:\temp'
export KRWIN_TMP="$KRWIN_TEMP"
# The prefix's own server ends its system processes (services, explorer …) with it; the
# same happens when whoever started this script ends it (a client closing the server it
# spawned, a time-out), which a plain foreground wine would outlive.
xvfb_pid=
finish() {
    wineserver -k >/dev/null 2>&1 || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$prefix"
}
trap 'finish; exit 143' TERM
trap 'finish; exit 130' INT
trap 'finish; exit 129' HUP
# KR_WINE_OWN_DISPLAY=1: the test gets an X display of its own. Every prefix's clipboard
# manager mirrors the X clipboard, so on the stage's one display the other tests' prefixes
# copy each clip this test sets, and the manager serving them holds the test's clipboard
# open meanwhile: Windows then refuses the test's own reads and writes for that moment.
if [ "${KR_WINE_OWN_DISPLAY:-}" = 1 ] && command -v Xvfb >/dev/null; then
    . "$here/wine/display.sh"
    kr_start_display "$base/display" ||
        echo "run-wine.sh: no X display of its own for $name, it shares the stage's" >&2
fi
status=0
# In the background so the traps run at once. The shell gives a background command
# /dev/null as its input unless redirected explicitly, and dash takes "<&0" for no
# redirection at all: hence the copy on descriptor 3 (of /dev/null when the caller closed
# the input).
if (exec 4<&0) 2>/dev/null; then exec 3<&0; else exec 3</dev/null; fi
wine "$launcher" "$(windows_path "$program")" "$@" <&3 3<&- &
exec 3<&-
wait $! || status=$?
trap - TERM INT HUP
finish
exit $status
