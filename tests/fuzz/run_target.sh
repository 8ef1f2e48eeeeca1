#!/usr/bin/env bash
# run_target.sh TARGET SECONDS WORK_DIR SEED_DIR REGRESSION_DIR [LIBFUZZER_OPTIONS...]
#
# Runs one fuzz target for SECONDS: first over every kept regression input and every seed, then
# on inputs of its own, which go to WORK_DIR (kept between runs). Fails when the target finds an
# input that crashes it or breaks one of its checks; the input is then in WORK_DIR/../../artifacts.
# The last line tells how many inputs it ran; it is also kept in WORK_DIR.last-run.
set -euo pipefail
target=$1 seconds=$2 work=$3 seeds=$4 regressions=$5
shift 5
artifacts="$(dirname "$(dirname "$work")")/artifacts/$(basename "$work")"
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-16/bin/llvm-symbolizer}
mkdir -p "$work" "$artifacts"
corpora=("$work" "$seeds")
[ -d "$regressions" ] && corpora+=("$regressions")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$@" "${corpora[@]}" >"$log" 2>&1 || status=$?
tail -n 40 "$log"
# The count of inputs: libFuzzer's final statistics, or in fork mode its last progress line.
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
if [ -z "$runs" ]; then
    runs=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
fi
echo "fuzz target $(basename "$target"): ${runs:-0} inputs in ${seconds} s, exit status $status" |
    tee "$work.last-run"
exit "$status"
