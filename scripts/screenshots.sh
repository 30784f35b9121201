#!/usr/bin/env bash
# Renders every page of the desktop program, in the light and in the dark theme, through
# `kelvo-ranth --shot <png> --panel <id>`: build/screenshots/<theme>/<page id>.png, or under
# the folder given as the first argument. Not part of the test command: the pictures are
# there to be looked at. Each run has its own settings and data folders and a freshly seeded
# stand-in machine; the developer's own settings are never read or changed.
# The alert page shows alerts only as they happen: with it, the page test also renders it with
# cards of every severity and a selection, <theme>/alerts-cards.png.
#   scripts/screenshots.sh [output folder] [page id …]
# With the services page, its focus on 启动类型 and in the dependency tree too:
# services-focus/<name>-<width>.png.
# KR_SHOT_SIZE=<W>x<H> renders the window at that size (the window's own is 1320x800), for
# example KR_SHOT_SIZE=1120x760 (the smallest window) or KR_SHOT_SIZE=1920x1080.
set -euo pipefail
cd "$(dirname "$0")/.."

out="$(realpath -m "${1:-build/screenshots}")"
shift || true
program="$(realpath -m "${KR_PROGRAM:-build/default/bin/kelvo-ranth}")"
if [ ! -x "$program" ]; then
    echo "screenshots: $program is missing; build first (cmake --build --preset default)" >&2
    exit 1
fi

# Every page id of the main window, in registry order.
ids=(unlocker ai-chat processes startup network ports services tweaks toolbox nettools uninstaller
     file-cleanup large-files duplicate-files junk-clean monitor alerts oplog env-editor virus-scan
     clipboard mcp settings)
if [ $# -gt 0 ]; then
    ids=("$@")
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

shoot() { # theme id
    local theme=$1 id=$2
    local base="$work/$theme-$id"
    mkdir -p "$base/home" "$base/tmp" "$base/data" "$base/cache" "$base/runtime" "$base/standin" \
             "$base/config/KelvoRanth"
    chmod 700 "$base/runtime"
    printf '[ui]\nthemeMode=%s\n' "$theme" >"$base/config/KelvoRanth/KelvoRanth.conf"
    # The program writes a picture only as a new file: the one of an earlier run goes first.
    rm -f -- "$out/$theme/$id.png"
    env -u DISPLAY -u WAYLAND_DISPLAY -u KELVORANTH_STANDIN_NOSEED \
        HOME="$base/home" TMPDIR="$base/tmp" XDG_DATA_HOME="$base/data" XDG_CONFIG_HOME="$base/config" \
        XDG_CACHE_HOME="$base/cache" XDG_RUNTIME_DIR="$base/runtime" KELVORANTH_STANDIN_ROOT="$base/standin" \
        QT_QPA_PLATFORM=offscreen \
        "$program" --shot "$out/$theme/$id.png" --panel "$id" ${KR_SHOT_SIZE:+--shot-size "$KR_SHOT_SIZE"} >"$base/log" 2>&1 || {
        echo "screenshots: $theme/$id failed:" >&2
        cat "$base/log" >&2
        return 1
    }
    # The sample machine's programs are copies of the stand-in's recorder: the run's folders
    # would otherwise hold one machine of them for every picture until the end.
    rm -rf "$base/standin"
    echo "$out/$theme/$id.png"
}
export -f shoot
export work out program

mkdir -p "$out/light" "$out/dark"
for theme in light dark; do
    printf "$theme %s\n" "${ids[@]}"
done | xargs -P "${KR_JOBS:-3}" -n 2 bash -c 'shoot "$0" "$1"'

# The alert page with cards, through the page test's relay of alerts, in an environment of its own.
alert_test="$(dirname "$program")/../tests/ui/tst_alertpanel"
if [[ " ${ids[*]} " == *" alerts "* ]]; then
    if [ -x "$alert_test" ]; then
        mkdir -p "$work/alert-cards"
        KR_TEST_ENV_ROOT="$work/alert-test" KR_ALERT_SHOTS="$work/alert-cards" \
            tests/run-isolated.sh alert-shots "$(realpath "$alert_test")" shots >"$work/alert-test.log" 2>&1 || {
            echo "screenshots: the alert page with cards failed:" >&2
            cat "$work/alert-test.log" >&2
            exit 1
        }
        for theme in light dark; do
            mv "$work/alert-cards/alerts-$theme.png" "$out/$theme/alerts-cards.png"
            echo "$out/$theme/alerts-cards.png"
        done
    else
        echo "screenshots: $alert_test is missing; the alert page is shown without cards" >&2
    fi
fi

# Pictures a test program takes of what only a test can set up:
#   test_shots <page id> <test> <function> <variable naming the folder> <folder> <what they show>
test_shots() {
    local page=$1 test function=$3 variable=$4 folder=$5 what=$6
    test="$(dirname "$program")/../tests/ui/$2"
    [[ " ${ids[*]} " == *" $page "* ]] || return 0
    if [ ! -x "$test" ]; then
        echo "screenshots: $test is missing; no pictures of $what" >&2
        return 0
    fi
    mkdir -p "$folder"
    env KR_TEST_ENV_ROOT="$work/$function" "$variable=$folder" \
        tests/run-isolated.sh "$function" "$(realpath "$test")" "$function" >"$work/$function.log" 2>&1 || {
        echo "screenshots: $what failed:" >&2
        cat "$work/$function.log" >&2
        exit 1
    }
    ls "$folder"/*.png
}

# The window just after a change of look, each way, at 1120x760 and 1920x1080 on the port page,
# through the main window's test: theme-change/theme-change-<way>-<size>.png.
test_shots ports tst_mainwindow themeChangeShots KR_THEME_SHOTS "$out/theme-change" "the window after a change of look"

# The services page with a service selected and the focus on 启动类型 and in the dependency tree,
# both looks, at 1120x760 and 1920x1080, through the keyboard test: services-focus/<name>-<width>.png.
test_shots services tst_keyboardtraps serviceFocusShots KR_FOCUS_SHOTS "$out/services-focus" \
    "the services page with the focus"
