#!/usr/bin/env bash
# Performance of the bar, measured side by side with a bare GTK 4 window in one headless
# compositor with the same renderer: time from start to first frame, CPU over a span with a
# session counting down, resident memory. Prints the figures and their ratios.
#
#   bash benchmarks/perf.sh [SECONDS=60] [STARTS=5]
#
# Builds the release configuration in build/release first. Needs root (the harness runs the
# compositor as an unprivileged user).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
starts=${2:-5}
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvane-hud quorvane-bare-window quorvane-hud-perf >/dev/null
app=$PWD/$build/quorvane-hud/program
bash quorvane-hud/harness/run-in-sway.sh --timeout $((seconds + 120)) -- \
    "$app/quorvane-hud-perf" "$app/quorvane-hud" "$app/quorvane-bare-window" "$seconds" "$starts"
