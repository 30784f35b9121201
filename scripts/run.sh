#!/usr/bin/env bash
# Builds the program and runs it with the arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

for program in build/default/src/app/kelvo-ranth build/default/standin/kr-standin; do
    if [ -x "$program" ]; then
        exec "$program" "$@"
    fi
done
echo "run: nothing was built" >&2
exit 1
