#!/usr/bin/env bash
# Runs bench/shell_startup.mjs under Xvfb (the npm packages come from scripts/setup). It measures
# the build in build/, or the one BRIVEL_BUILD_DIR names (a Release build gives the figures that
# count), and beside it the one BRIVEL_ANCHOR_BUILD_DIR names, if any; BENCH_RUNS sets the number
# of rounds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRIVEL_BUILD_DIR:-$root/build}
anchor=${BRIVEL_ANCHOR_BUILD_DIR:-}
cmake --build "$build" --target brivel brivel-bench-bare-webkit brivel-standin >/dev/null
if [ -n "$anchor" ]; then
    cmake --build "$anchor" --target brivel >/dev/null
fi
# The stand-in service answers on the build's own service address, as the application's start
# asks it for an update and sends its usage events there.
api_base=$(sed -n 's/^BRIVEL_API_BASE:[A-Z]*=//p' "$build/CMakeCache.txt")
exec "$root/scripts/with-xvfb" env DBUS_SESSION_BUS_ADDRESS=disabled: BRIVEL_BUILD_DIR="$build" \
    ${anchor:+BRIVEL_ANCHOR_BUILD_DIR="$anchor"} BRIVEL_API_BASE="$api_base" \
    node "$root/bench/shell_startup.mjs"
