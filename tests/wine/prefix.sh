#!/bin/sh
# Makes the Wine prefix that the Windows tests of a build start from:
#   KR_WINE_DLL_DIRS=<dir>:<dir>… prefix.sh <prefix> [--fresh]
# KR_WINE_DLL_DIRS: the Unix folders of Qt's and the MinGW runtime's DLLs, which go on the
# machine's PATH in the prefix's registry. An installed program has its DLLs beside it, where
# Windows looks first; the tests and the helper programs they copy elsewhere find them on the
# PATH instead, and so does every program they start with an environment of their own making
# (the user's, built from the registry), which a Wine-only search path (WINEPATH) would not
# reach.
# Does nothing when it is ready already for these folders, unless --fresh; safe to call from
# many tests at once (the first makes it, the others wait).
set -eu
prefix=$(realpath -m "$1") # Wine takes only an absolute prefix
fresh=${2:-}
dll_dirs=${KR_WINE_DLL_DIRS:-}

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No menu entries in the home folder, and no offer to download Mono or Gecko.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
# A prefix made for other DLL folders (another build tree, or one older than these) is made
# again.
if [ "$fresh" != --fresh ] && [ -f "$prefix/.kr-ready" ] && [ "$(cat "$prefix/.kr-ready")" = "$dll_dirs" ]; then
    exit 0
fi

wineserver -k >/dev/null 2>&1 || true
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
if [ -n "$dll_dirs" ]; then
    key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
    path=$(HOME="$home" wine reg query "$key" /v PATH 2>/dev/null | tr -d '\r' |
        sed -n 's/^[[:space:]]*PATH[[:space:]]\{1,\}REG_[A-Z_]*SZ[[:space:]]\{1,\}//p')
    [ -n "$path" ] || path='%SystemRoot%\system32;%SystemRoot%'
    old_ifs=$IFS
    IFS=:
    set -f # split at ':' only, never expanded as patterns
    for dir in $dll_dirs; do
        # Z: is the Unix root in every Wine prefix.
        path="$path;Z:$(printf '%s' "$dir" | tr '/' '\\')"
    done
    set +f
    IFS=$old_ifs
    HOME="$home" wine reg add "$key" /v PATH /t REG_EXPAND_SZ /d "$path" /f >/dev/null
fi
wineserver -w
for entry in "$prefix"/drive_c/users/*/*; do
    if [ -L "$entry" ]; then
        rm -f "$entry"
        mkdir -p "$entry"
    fi
done
rm -rf "$home"
printf '%s\n' "$dll_dirs" >"$prefix/.kr-ready"
