#!/usr/bin/env bash
# Starts the real application (no automation) under Xvfb and checks its window as the window
# system sees it: title, size, centring, minimum size, icon; then SIGTERM ends it cleanly.
# Usage: window_test.sh BRIVEL_BINARY [BOUND_SECONDS] (run on an X server: scripts/with-xvfb).
#
# The whole test ends within BOUND_SECONDS (200 by default), which must stay below the bound of
# whatever runs it: ctest ends a test that overruns with SIGKILL, which leaves nothing to say
# why. Every failure, the bound's included, shows what the application printed.
set -euo pipefail
binary=$1
bound=${2:-200}
deadline=$((SECONDS + bound))
work=$(mktemp -d)
pid=""
app_status=""

# The state of every thread of a process that would not end, and where each one is, when gdb
# can tell (it is not part of the run's needs, so it may be missing).
show_where() {
    echo "--- the application's threads:"
    for task in /proc/"$1"/task/*; do
        echo "$(cut -d' ' -f2-3 "$task/stat" 2>/dev/null) in $(cat "$task/wchan" 2>/dev/null)"
    done
    if command -v gdb >/dev/null; then
        timeout 60 gdb -p "$1" -batch -nx -ex "thread apply all bt" 2>&1 | grep -v '^\[New LWP' || true
    fi
}

# The processes of this run's application, its web and network processes included, known by
# the private folder in their environment (which this script's own environment does not hold).
own_processes() {
    grep -lszxF "XDG_DATA_HOME=$work/data" /proc/[0-9]*/environ | cut -d/ -f3
}

finish() {
    local status=$?
    trap - EXIT TERM INT HUP
    if [ -n "$pid" ] && [ -z "$app_status" ] && kill -0 "$pid" 2>/dev/null; then
        [ "$status" -eq 0 ] || show_where "$pid"
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    if [ "$status" -ne 0 ]; then
        echo "--- the application's output (display ${DISPLAY:-unset}):"
        cat "$work/out.log" 2>/dev/null || true
        echo "--- end of the application's output"
    fi
    # WebKit's processes outlive the application for a moment and may still write to its
    # folders; those are removed once nothing of the run is left.
    local until=$((SECONDS + 30)) left=()
    while mapfile -t left < <(own_processes) && [ ${#left[@]} -gt 0 ] && [ "$SECONDS" -lt "$until" ]; do
        sleep 0.1
    done
    [ ${#left[@]} -eq 0 ] || kill -KILL "${left[@]}" 2>/dev/null || true
    rm -rf "$work" 2>/dev/null || rm -rf "$work" || true
    exit "$status"
}
trap finish EXIT
# Stopped from outside (by hand, or by a runner that asks first): a failure like any other.
trap 'echo "FAIL: stopped by a signal after $SECONDS s"; exit 1' TERM INT HUP

fail() {
    echo "FAIL: $*"
    exit 1
}

mkdir -p "$work/home"
env HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
    XDG_CONFIG_HOME="$work/config" DBUS_SESSION_BUS_ADDRESS=disabled: \
    "$binary" >"$work/out.log" 2>&1 &
pid=$!

# Whether the application has ended; its status is then in app_status.
app_ended() {
    [ -n "$app_status" ] && return 0
    kill -0 "$pid" 2>/dev/null && return 1
    local status=0
    wait "$pid" || status=$?
    app_status=$status
}

# Runs CHECK... until it succeeds. Fails at the bound, and at once when the application ends.
wait_until() {
    local what=$1
    shift
    until "$@"; do
        ! app_ended || fail "the application ended with status $app_status before its $what"
        [ "$SECONDS" -lt "$deadline" ] || fail "no $what within $bound s"
        sleep 0.1
    done
}

window=""
# A window that goes away while the tree is read makes xwininfo fail; look again.
find_window() {
    window=$(xwininfo -root -tree 2>/dev/null | awk '/"澜溪选人"/ {print $1; exit}') || window=""
    [ -n "$window" ]
}
wait_until "window titled 澜溪选人" find_window

# The window exists in the tree before GTK maps and places it; look once it is viewable.
info=""
viewable() {
    info=$(xwininfo -id "$window" 2>/dev/null) && grep -q "Map State: IsViewable" <<<"$info"
}
wait_until "viewable window" viewable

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
until app_ended; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the application still runs $bound s after its start, SIGTERM sent"
    sleep 0.1
done
[ "$app_status" -eq 0 ] || fail "exit status $app_status after SIGTERM"
echo "window: ${width}x${height} at $x,$y, minimum 900x560, icon set; SIGTERM ends with 0 ($SECONDS s)"
