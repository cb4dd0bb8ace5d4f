#!/usr/bin/env bash
# The whole kill sweep: `ped06300 import` killed before and after every one
# of its file and socket calls, each followed by the clerk's second run (the
# test command takes a sample of the points only), and the second run killed
# at its own calls on the handheld's files after a few of them. Prints one
# line per point that did not end well and the summary lines. Takes a while:
# about a second a point, a quarter of an hour in all on two cores.
#   bash scripts/kill-sweep.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cmake --build "$build" --target tst_kill_sweep
mkdir -p "$build/xdg-runtime"
chmod 700 "$build/xdg-runtime"
log="$build/kill-sweep.log"
status=0
# A recovery row kills the second run at each of its calls: minutes, past
# Qt Test's usual five-minute bound on one test function.
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$PWD/$build/xdg-runtime" PED_FAULT_SWEEP=all QTEST_FUNCTION_TIMEOUT=3600000 \
    "$build/tests/faults/tst_kill_sweep" -maxwarnings 0 >"$log" 2>&1 || status=$?
grep -E '^FAIL!' "$log" || true
grep -E 'kill points' "$log" || true
echo "kill-sweep: the whole log is in $log"
exit "$status"
