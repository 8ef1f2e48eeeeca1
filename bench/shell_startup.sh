#!/usr/bin/env bash
# Runs bench/shell_startup.mjs under Xvfb (build first; the npm packages come from scripts/setup).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$root/build" --target brivel brivel-bench-bare-webkit >/dev/null
exec "$root/scripts/with-xvfb" env DBUS_SESSION_BUS_ADDRESS=disabled: \
    node "$root/bench/shell_startup.mjs"
