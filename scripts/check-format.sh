#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format (the repository's
# .clang-format) makes of it, naming each place. Takes seconds; scripts/test.sh runs it first.
# To fix: scripts/lint.sh --fix, or clang-format -i on the files named.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ ${#files[@]} -eq 0 ]; then
    exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "check-format: the files above are not formatted (fix: scripts/lint.sh --fix)" >&2
    exit 1
fi
