#!/bin/sh
# Makes the Wine prefix that the Windows tests of a build start from:
#   prefix.sh <prefix> [--fresh]
# Does nothing when it is ready already, unless --fresh; safe to call from many tests at
# once (the first makes it, the others wait).
set -eu
prefix=$(realpath -m "$1") # Wine takes only an absolute prefix
fresh=${2:-}

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No menu entries in the home folder, and no offer to download Mono or Gecko.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ "$fresh" = --fresh ]; then
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
fi
[ -f "$prefix/.kr-ready" ] && exit 0

rm -rf "$prefix"
# Wine links the profile's Desktop, Documents, Music … to the Unix home; made with an
# empty home, and the links then replaced by folders, no test can reach the developer's
# files through them.
home="$prefix.home"
rm -rf "$home"
mkdir -p "$home"
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    wineboot --init >/dev/null 2>&1
# Windows hides a folder only by its attribute; Wine would also hide every Unix name
# that starts with a dot (".claude-instance-1", ".codex" …), which Windows never does.
HOME="$home" wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1
wineserver -w
for entry in "$prefix"/drive_c/users/*/*; do
    if [ -L "$entry" ]; then
        rm -f "$entry"
        mkdir -p "$entry"
    fi
done
rm -rf "$home"
touch "$prefix/.kr-ready"
