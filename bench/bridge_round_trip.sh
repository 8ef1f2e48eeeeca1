#!/usr/bin/env bash
# Runs bench/bridge_round_trip.mjs under Xvfb (build first; the npm packages come from
# scripts/setup). BRIVEL_BUILD_DIR names the build to measure (this checkout's build/ by default),
# BRIVEL_ANCHOR_BUILD_DIR a second build to measure beside it in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRIVEL_BUILD_DIR:-$root/build}
anchor=${BRIVEL_ANCHOR_BUILD_DIR:-}
for dir in "$build" ${anchor:+"$anchor"}; do
    cmake --build "$dir" --target brivel brivel-standin >/dev/null
done
exec "$root/scripts/with-xvfb" env DBUS_SESSION_BUS_ADDRESS=disabled: BRIVEL_BUILD_DIR="$build" \
    ${anchor:+BRIVEL_ANCHOR_BUILD_DIR="$anchor"} node "$root/bench/bridge_round_trip.mjs"
