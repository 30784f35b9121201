#!/usr/bin/env bash
# Runs the race tests (another user's program changing folders, links or drives in a loop beside
# the program) many times at two loads, and prints how many runs passed and failed for each test
# program and load: "busy", four runs at once, and "crowded", twice as many at once as there are
# cores. A developer's tool, run before a stop whenever such a test or the code under it changes;
# CI does not run it.
#
#   scripts/race-runs.sh [-n RUNS] [-l busy|crowded|both] [-w] [-p PRESET] [TEST…]
#
#   -n RUNS   runs of each test program at each load (40)
#   -l LOAD   which load (both)
#   -w        whole test programs, not only their race functions
#   -p PRESET the build preset whose tests run (default); the build must be there
#   TEST      only these test programs (names as ctest has them)
#
# Each run lives in a folder of its own (KR_TEST_ENV_ROOT): tests/run-isolated.sh keys its
# folders by the test's name, so two runs of one test side by side would clear each other's. The
# folders lie under one root the attacker's user (nobody) can pass through, as it passes through
# the build tree. The output of each failed run is kept there and named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

# The race functions of each test program.
declare -A races=(
    [tst_unlockermanager]="aSwappedLogFolderIsNeverFollowed"
    [tst_linkfreepath]="aSwapByAnotherUserIsNeverFollowed"
    [tst_desktopstartup]="shotNeverFollowsAnotherUsersLinks theLockIsNeverTakenWhereAnotherUsersSwapLeads"
    [tst_fileunlockservice]="anotherUsersSwapNeverLeadsTheDeleteElsewhere aDriveRepointedInTheUsersSessionLeavesTheProgramsAlone"
    [tst_storeloads]="aSwappedFolderIsNeverLoadedFrom"
)
order=(tst_unlockermanager tst_linkfreepath tst_storeloads tst_fileunlockservice tst_desktopstartup)

runs=40
loads=(busy crowded)
whole=0
preset=default
while getopts "n:l:wp:h" option; do
    case $option in
    n) runs=$OPTARG ;;
    l) case $OPTARG in
       both) loads=(busy crowded) ;;
       busy | crowded) loads=("$OPTARG") ;;
       *) echo "race-runs.sh: -l busy, crowded or both" >&2; exit 2 ;;
       esac ;;
    w) whole=1 ;;
    p) preset=$OPTARG ;;
    *) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] && order=("$@")

build=build/$preset
cores=$(nproc)
# Each test's command as ctest runs it (the launcher, its environment, the program).
commands=$(ctest --test-dir "$build" --show-only=json-v1 2>/dev/null | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    env = [p["value"] for p in test.get("properties", []) if p["name"] == "ENVIRONMENT"]
    env = env[0] if env else []
    print("\t".join([test["name"]] + env + ["--"] + test["command"]))
')

root=$(mktemp -d "${TMPDIR:-/tmp}/kr-race-runs.XXXXXX")
# The attacker's user passes through (never lists) the folders above its own.
chmod 711 "$root"
echo "race runs under $root: $runs runs of each at each load, $cores cores"

# run <test> <load> <functions> <index>: one run, its own environment root; prints "pass",
# "fail" or "skip" (a function skipped).
run() {
    local test=$1 load=$2 index=$4 line
    line=$(grep -P "^$test\t" <<<"$commands" | head -n 1)
    local -a fields
    IFS=$'\t' read -r -a fields <<<"$line"
    local -a environment=() command=()
    local seen=0 field
    for field in "${fields[@]:1}"; do
        if [ $seen = 0 ] && [ "$field" = "--" ]; then seen=1; continue; fi
        if [ $seen = 0 ]; then environment+=("$field"); else command+=("$field"); fi
    done
    local own="$root/$load-$test-$index"
    mkdir -p "$own"
    # The launcher's own KR_TEST_ENV_ROOT names the build tree's shared folder: this run's own.
    local -a adjusted=()
    for field in "${command[@]}"; do
        case $field in
        KR_TEST_ENV_ROOT=*) adjusted+=("KR_TEST_ENV_ROOT=$own/env") ;;
        *) adjusted+=("$field") ;;
        esac
    done
    local -a functions=()
    read -r -a functions <<<"$3"
    if env "${environment[@]}" KR_TEST_ENV_ROOT="$own/env" "${adjusted[@]}" "${functions[@]}" \
        >"$own/output.txt" 2>&1 </dev/null; then
        # A race function that cannot run its attacker here skips: no evidence either way.
        if [ ${#functions[@]} -gt 0 ] && grep -q '^SKIP ' "$own/output.txt"; then
            echo skip
        else
            rm -rf "$own"
            echo pass
        fi
    else
        echo fail
    fi
}
export -f run
export root commands

status=0
summary=()
for load in "${loads[@]}"; do
    if [ "$load" = busy ]; then at_once=4; else at_once=$((2 * cores)); fi
    for test in "${order[@]}"; do
        if ! grep -qP "^$test\t" <<<"$commands"; then
            echo "race-runs.sh: no test $test in $build" >&2
            exit 2
        fi
        start=$(date +%s)
        functions=""
        [ "$whole" = 1 ] || functions=${races[$test]:-}
        results=$(seq 1 "$runs" | xargs -P "$at_once" -n 1 bash -c 'run "$@"' run "$test" "$load" "$functions")
        passed=$(grep -c '^pass$' <<<"$results" || true)
        failed=$(grep -c '^fail$' <<<"$results" || true)
        skipped=$(grep -c '^skip$' <<<"$results" || true)
        seconds=$(($(date +%s) - start))
        line=$(printf '%-24s %-8s %3d at once: %3d passed, %3d failed, %3d skipped, %4d s' "$test" "$load" \
            "$at_once" "$passed" "$failed" "$skipped" "$seconds")
        echo "$line"
        summary+=("$line")
        [ "$failed" = 0 ] && [ "$skipped" = 0 ] || status=1
    done
done
echo
printf '%s\n' "${summary[@]}"
if [ $status != 0 ]; then
    echo "the failed and skipped runs' output: $root/*/output.txt"
else
    rm -rf "$root"
fi
exit $status
