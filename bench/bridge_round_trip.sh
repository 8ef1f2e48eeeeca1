#!/usr/bin/env bash
# Runs bench/bridge_round_trip.mjs under Xvfb (build first; the npm packages come from
# scripts/setup). BRIVEL_BUILD_DIR names another build to measure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRIVEL_BUILD_DIR:-$root/build}
cmake --build "$build" --target brivel >/dev/null
exec "$root/scripts/with-xvfb" env DBUS_SESSION_BUS_ADDRESS=disabled: BRIVEL_BUILD_DIR="$build" \
    node "$root/bench/bridge_round_trip.mjs"
