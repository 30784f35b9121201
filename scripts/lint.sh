#!/usr/bin/env bash
# Checks formatting and runs clang-tidy over our sources (needs a configured default build).
#   scripts/lint.sh            check only
#   scripts/lint.sh --fix      reformat in place
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
scripts/check-format.sh
[ -f build/default/compile_commands.json ] || cmake --preset default >/dev/null
mapfile -t sources < <(printf '%s\n' "${files[@]}" | grep '\.cpp$' | grep -v '^tests/')
run-clang-tidy -quiet -p build/default "${sources[@]}" 2>/dev/null || clang-tidy -quiet -p build/default "${sources[@]}"
