#!/bin/sh
# Runs one test in an environment of its own, so tests run in parallel and never touch
# the developer's files: usage run-isolated.sh <name> <program> [args…]
set -eu
name=$1
shift
base="${KR_TEST_ENV_ROOT:-${TMPDIR:-/tmp}/kelvoranth-tests-$(id -u)}/$name"
rm -rf "$base"
mkdir -p "$base/home" "$base/tmp" "$base/data" "$base/config" "$base/cache"
# The stand-in's folder holds the simulated C: drive. On Windows C:\ is three characters and
# holds no blank, and tests build paths and command lines from the simulated Windows folders:
# a machine's own unquoted command lines ("C:\Windows\system32\x.exe /k") split at their first
# blank, and depth and length limits (MAX_PATH, the batch's deep-path threshold) count the whole
# path. So the drive always lies in a short folder of its own outside the build tree, made here
# and removed when the test ends: no test depends on where the checkout lies.
standin=$(mktemp -d /tmp/kr-drive.XXXXXX)
# The runtime folder holds the local channels' socket files, whose whole path must stay under
# about a hundred bytes: it lives in a short folder of its own outside the build tree (a
# checkout may lie deep), made here and removed when the test ends.
runtime=$(mktemp -d /tmp/kr-rt.XXXXXX)
chmod 700 "$runtime"
export HOME="$base/home"
export TMPDIR="$base/tmp"
export XDG_DATA_HOME="$base/data"
export XDG_CONFIG_HOME="$base/config"
export XDG_CACHE_HOME="$base/cache"
export XDG_RUNTIME_DIR="$runtime"
export KELVORANTH_STANDIN_ROOT="$standin"
export KELVORANTH_STANDIN_NOSEED=1
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# The stand-in points these at its own C: drive; never inherit the developer's.
unset SystemRoot windir SystemDrive ProgramData ALLUSERSPROFILE ProgramFiles USERPROFILE LOCALAPPDATA APPDATA \
      KELVORANTH_STANDIN_ELEVATED KELVORANTH_STANDIN_FAULTS KELVORANTH_DEV 2>/dev/null || true
# Tests never touch the developer's desktop: window and input tests start their own X server.
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY 2>/dev/null || true
cd "$base/tmp"
# Not exec'd, so the runtime folder can go afterwards; a stop request reaches the test.
env -u "ProgramFiles(x86)" "$@" 0<&0 &
child=$!
trap 'kill -TERM "$child" 2>/dev/null || true' HUP INT TERM
status=0
while :; do
    wait "$child" && status=0 || status=$?
    kill -0 "$child" 2>/dev/null || break
done
rm -rf "$runtime"
rm -rf "$standin"
exit "$status"
