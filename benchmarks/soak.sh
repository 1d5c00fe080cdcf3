#!/usr/bin/env bash
# Soak test of the bar against a misbehaving daemon (not part of CI).
#
#   bash benchmarks/soak.sh [--scale-changes] [MINUTES=10]
#
# Builds the release configuration in build/release, starts a headless compositor (needs root),
# the chaos daemon (quorvane-chaos-daemon: connections closed mid-line, garbage, lines over
# 16 MiB, unknown events, silent accepts, and valid event streams in between) and the bar, and
# lets them run. With --scale-changes the daemon's valid event streams also change the HUD scale
# factor every two seconds, and the growth per scale change is printed too. The bar's refresh lateness comes from its TRACE line "Refresh tick late_ms=..."
# (target quorvane_hud::app), enabled here with --log-level. Checks at the end:
#   - the bar is still running;
#   - it kept reconnecting (new connections throughout the run);
#   - resident memory grew by less than 2 MiB from the one-minute mark (after a full cycle of
#     the daemon's behaviours) to the end;
#   - no refresh ran more than 100 ms late.
# Prints the figures; exits 0 when every check holds. The logs stay in build/soak/
# (build/soak-scale/ with --scale-changes).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" == "--inside-harness" ]]; then
    minutes=$2
    app=$3
    out=$4
    chaos_flags=(${5:-})
    sock=$QUORVANE_HARNESS_DIR/chaos.sock
    "$app/quorvane-chaos-daemon" "${chaos_flags[@]}" "$sock" >"$out/chaos.log" 2>&1 &
    chaos_pid=$!
    for _ in $(seq 50); do
        grep -q "listening on" "$out/chaos.log" 2>/dev/null && break
        sleep 0.1
    done
    QUORVANE_SOCKET=$sock NO_COLOR=1 "$app/quorvane-hud" \
        --log-level "info,quorvane_hud::app=trace" >"$out/bar.log" 2>&1 &
    bar_pid=$!
    : >"$out/rss.txt"
    start=$SECONDS
    end=$((start + minutes * 60))
    while ((SECONDS < end)); do
        sleep 5
        kill -0 "$bar_pid" 2>/dev/null || break
        # Seconds, resident KiB, and the scale changes applied so far (the first line is the
        # activation's own factor 1.0).
        echo "$((SECONDS - start)) $(awk '/^VmRSS:/ {print $2}' "/proc/$bar_pid/status")" \
            "$(grep -c "Applying HUD scale" "$out/bar.log" || true)" >>"$out/rss.txt"
    done
    alive=no
    kill -0 "$bar_pid" 2>/dev/null && alive=yes
    kill -TERM "$bar_pid" 2>/dev/null || true
    wait "$bar_pid" 2>/dev/null || true
    kill -TERM "$chaos_pid" 2>/dev/null || true
    wait "$chaos_pid" 2>/dev/null || true

    connections=$(grep -c "^connection " "$out/chaos.log" || true)
    attempts=$(grep -c "Connecting to quorvaned at" "$out/bar.log" || true)
    late_stats=$(grep -o "Refresh tick late_ms=[-0-9.e]*" "$out/bar.log" |
        sed 's/.*late_ms=//' |
        awk 'BEGIN {max = -1e9; n = 0; over = 0}
             {n++; if ($1 > max) max = $1; if ($1 > 100) over++}
             END {printf "%d %.1f %d", n, max, over}')
    read -r ticks max_late late_over <<<"$late_stats"
    rss_start=$(awk 'NR == 1 {print $2}' "$out/rss.txt")
    rss_minute=$(awk '$1 >= 60 {print $2; exit}' "$out/rss.txt")
    rss_end=$(awk 'END {print $2}' "$out/rss.txt")
    rss_max=$(awk 'BEGIN {m = 0} $2 > m {m = $2} END {print m}' "$out/rss.txt")
    growth=$((rss_end - rss_minute))
    stream_errors=$(grep -c "Event stream error" "$out/bar.log" || true)
    # grep -m1, not a pipe into head: with pipefail a grep cut short by head fails the script.
    first_connect=$(grep -m1 "Connecting to quorvaned at" "$out/bar.log" | cut -c12-19)
    last_connect=$(grep "Connecting to quorvaned at" "$out/bar.log" | tail -1 | cut -c12-19)

    echo "soak: $minutes min against the chaos daemon ${chaos_flags[*]:-}"
    echo "  bar still running at the end: $alive"
    echo "  daemon connections accepted: $connections; event-loop connection attempts: $attempts" \
        "(first at $first_connect, last at $last_connect UTC); event stream errors: $stream_errors"
    echo "  resident memory (KiB): at 5 s $rss_start, at 1 min $rss_minute, end $rss_end," \
        "max $rss_max; growth from 1 min to end: $growth KiB"
    echo "  refresh ticks: $ticks; latest tick: $max_late ms late; ticks over 100 ms late: $late_over"
    if ((${#chaos_flags[@]} > 0)); then
        changes_minute=$(awk '$1 >= 60 {print $3; exit}' "$out/rss.txt")
        changes_end=$(awk 'END {print $3}' "$out/rss.txt")
        changes=$((changes_end - changes_minute))
        per_change=n/a
        ((changes > 0)) && per_change=$((growth / changes))
        echo "  scale changes from 1 min to end: $changes; resident growth per change: $per_change KiB"
    fi
    status=0
    [[ "$alive" == yes ]] || { echo "  FAIL: the bar is not running"; status=1; }
    ((attempts >= minutes * 6)) || { echo "  FAIL: too few reconnection attempts"; status=1; }
    ((growth < 2048)) || { echo "  FAIL: memory grew by 2 MiB or more"; status=1; }
    ((late_over == 0)) || { echo "  FAIL: a refresh ran more than 100 ms late"; status=1; }
    ((status == 0)) && echo "  all checks passed"
    exit "$status"
fi

scale_flag=""
if [[ "${1:-}" == "--scale-changes" ]]; then
    scale_flag=--scale-changes
    shift
fi
minutes=${1:-10}
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvane-hud quorvane-chaos-daemon >/dev/null
out=$PWD/build/soak${scale_flag:+-scale}
rm -rf "$out"
mkdir -p "$out"
chmod 0777 "$out"
bash quorvane-hud/harness/run-in-sway.sh --timeout $((minutes * 60 + 120)) -- \
    bash "$PWD/benchmarks/soak.sh" --inside-harness "$minutes" "$PWD/$build/quorvane-hud/program" "$out" \
    "$scale_flag"
