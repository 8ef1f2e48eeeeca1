#!/usr/bin/env bash
# Starts the real application (no automation) under Xvfb and checks its window as the window
# system sees it: title, size, centring, minimum size, icon; then SIGTERM ends it cleanly.
# Usage: window_test.sh BRIVEL_BINARY (run inside xvfb-run).
set -euo pipefail
binary=$1
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export DBUS_SESSION_BUS_ADDRESS=disabled:
mkdir -p "$HOME"

"$binary" >"$work/out.log" 2>&1 &
pid=$!

window=""
for _ in $(seq 100); do
    # A window that goes away while the tree is read makes xwininfo fail; look again.
    window=$(xwininfo -root -tree 2>/dev/null | awk '/"澜溪选人"/ {print $1; exit}') || window=""
    [ -n "$window" ] && break
    sleep 0.1
done
fail() { echo "FAIL: $*"; cat "$work/out.log"; exit 1; }
[ -n "$window" ] || fail "no window titled 澜溪选人"

# The window exists in the tree before GTK maps and places it; look once it is viewable.
for _ in $(seq 100); do
    info=$(xwininfo -id "$window")
    grep -q "Map State: IsViewable" <<<"$info" && break
    sleep 0.1
done
width=$(awk '/Width:/ {print $2}' <<<"$info")
height=$(awk '/Height:/ {print $2}' <<<"$info")
x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
screen=$(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "${width}x${height}" = "1100x640" ] || fail "size ${width}x${height}, not 1100x640"
[ "$x" -eq $(( (${screen%x*} - width) / 2 )) ] && [ "$y" -eq $(( (${screen#*x} - height) / 2 )) ] ||
    fail "at $x,$y on a $screen screen: not centred"

hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q "minimum size: 900 by 560" <<<"$hints" || fail "minimum size: $hints"
grep -q "maximum size" <<<"$hints" && fail "a maximum size is set: $hints"
xprop -id "$window" _NET_WM_ICON | grep -q "Icon (32 x 32)" || fail "no 32 x 32 window icon"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
echo "window: ${width}x${height} at $x,$y, minimum 900x560, icon set; SIGTERM ends with 0"
