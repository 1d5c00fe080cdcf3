#!/usr/bin/env bash
# Installs what is missing, builds the release and runs the bar.
#
#   bash scripts/run.sh [quorvane-hud options...]
#
# In a Wayland session (WAYLAND_DISPLAY names an existing socket) the bar runs on the desktop
# against the daemon at the default socket path, with the options given here. Without one, a
# headless compositor (the UI tests' harness, which needs root) is started with a demo daemon
# that plays a short session (a label, a countdown, a warning); the bar runs there for a few
# seconds, a screenshot of it is written and its path printed. QUORVANE_DEMO_SCREENSHOT chooses
# that path (default build/quorvane-hud-demo.png).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=$repo/build/release
bar=$build/quorvane-hud/program/quorvane-hud
fake_daemon=$build/quorvane-ipc/testing/quorvane-fake-daemon

# Inside the headless compositor: demo daemon, bar, screenshot. Called by the branch below.
if [[ "${1:-}" == "--demo-inside-harness" ]]; then
    shot=$2
    dir=$QUORVANE_HARNESS_DIR
    stamp() { date -u -d "$1" +%Y-%m-%dT%H:%M:%S.000Z; }
    session_id=6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b
    deadline=$(stamp "+75 seconds")
    session="{\"session_id\":\"$session_id\",\"entry_id\":\"chess\",\"label\":\"Chess\",\"state\":\"running\",\"started_at\":\"$(stamp now)\",\"deadline\":\"$deadline\",\"time_remaining\":{\"secs\":75,\"nanos\":0},\"warnings_issued\":[],\"confirm_on_close\":true}"
    cat >"$dir/demo.json" <<JSON
{
  "replies": {
    "get_volume": {"ok": {"percent": 40, "muted": false, "available": true, "backend": "demo",
                          "restrictions": {"max_volume": null, "min_volume": null,
                                           "allow_mute": true, "allow_change": true}}},
    "get_brightness": {"ok": {"percent": 70, "available": true, "backend": "demo",
                              "device": "demo", "restrictions": {"max_brightness": null,
                              "min_brightness": null, "allow_change": true},
                              "auto_available": true, "auto_enabled": false}},
    "get_hud_scale": {"ok": 1.0},
    "get_display_state": {"ok": {"mode": "single_internal", "primary": "$QUORVANE_HARNESS_OUTPUT",
                                 "secondary": null}},
    "service_state": {"ok": {"api_version": 1, "policy_loaded": true, "current_session": $session,
                             "entry_count": 1, "entries": [],
                             "internet_status": [{"target": "dns", "available": true},
                                                 {"target": "https", "available": true}]}}
  },
  "fallback": {"ok": null},
  "events": [
    {"pause_ms": 2000, "event": {"api_version": 1, "timestamp": "$(stamp now)",
      "payload": {"type": "warning_issued", "session_id": "$session_id", "threshold_seconds": 60,
                  "time_remaining": {"secs": 73, "nanos": 0}, "severity": "warn",
                  "message": "Chess ends in about a minute"}}}
  ]
}
JSON
    socket=$dir/quorvaned.sock
    "$fake_daemon" --socket "$socket" --script "$dir/demo.json" >"$dir/daemon.log" 2>&1 &
    daemon_pid=$!
    for _ in $(seq 50); do
        grep -q "listening on" "$dir/daemon.log" 2>/dev/null && break
        sleep 0.1
    done
    QUORVANE_SOCKET=$socket "$bar" >"$dir/bar.log" 2>&1 &
    bar_pid=$!
    sleep 5
    status=0
    if ! kill -0 "$bar_pid" 2>/dev/null; then
        echo "run: the bar exited early; its log:" >&2
        cat "$dir/bar.log" >&2
        status=1
    else
        grim -g "0,0 1280x64" "$shot"
    fi
    kill -TERM "$bar_pid" 2>/dev/null || true
    wait "$bar_pid" 2>/dev/null || true
    kill -TERM "$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
    exit "$status"
fi

bash scripts/install-deps.sh

echo "== release build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvane-hud quorvane-fake-daemon

wayland_socket=""
if [[ -n "${WAYLAND_DISPLAY:-}" ]]; then
    if [[ "$WAYLAND_DISPLAY" == /* ]]; then
        wayland_socket=$WAYLAND_DISPLAY
    else
        wayland_socket=${XDG_RUNTIME_DIR:-/nonexistent}/$WAYLAND_DISPLAY
    fi
fi

if [[ -n "$wayland_socket" && -S "$wayland_socket" ]]; then
    echo "== running the bar on $WAYLAND_DISPLAY"
    exec "$bar" "$@"
fi

echo "== no Wayland session: running the demo in a headless compositor"
shot=${QUORVANE_DEMO_SCREENSHOT:-$repo/build/quorvane-hud-demo.png}
mkdir -p "$(dirname "$shot")"
rm -f "$shot"
bash quorvane-hud/harness/run-in-sway.sh --timeout 60 -- \
    bash "$repo/scripts/run.sh" --demo-inside-harness "$shot"
if [[ ! -s "$shot" ]]; then
    echo "run: no screenshot was written" >&2
    exit 1
fi
echo "screenshot of the bar: $shot"
