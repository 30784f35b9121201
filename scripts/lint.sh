#!/usr/bin/env bash
# Checks formatting and runs clang-tidy over our sources (needs a configured default build).
#   scripts/lint.sh            check only
#   scripts/lint.sh --fix      reformat in place
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'standin/*.cpp' 'standin/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
clang-format --dry-run --Werror "${files[@]}"
[ -f build/default/compile_commands.json ] || cmake --preset default >/dev/null
mapfile -t sources < <(printf '%s\n' "${files[@]}" | grep '\.cpp$' | grep -v '^tests/')
run-clang-tidy -quiet -p build/default "${sources[@]}" 2>/dev/null || clang-tidy -quiet -p build/default "${sources[@]}"
