#!/usr/bin/env bash
# Runs one command against a headless weston, a compositor without zwlr_layer_shell_v1, and
# returns its status. Used for the backend's fallback test only; the UI tests use the sway
# harness. Every process started here is stopped by its id and the directory removed.
set -euo pipefail
base=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-weston.XXXXXX")
chmod 0700 "$base"
weston_pid=""
cleanup() {
    local status=$?
    if [[ -n "$weston_pid" ]]; then
        kill -TERM "$weston_pid" 2>/dev/null || true
        for _ in $(seq 20); do kill -0 "$weston_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$weston_pid" 2>/dev/null || true
        wait "$weston_pid" 2>/dev/null || true
    fi
    rm -rf "$base"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -m 0700 "$base/compositor" "$base/client"
XDG_RUNTIME_DIR=$base/compositor weston --backend=headless-backend.so --shell=kiosk-shell.so \
    --socket=wayland-weston --idle-time=0 --no-config >"$base/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
    [[ -S "$base/compositor/wayland-weston" ]] && break
    kill -0 "$weston_pid" 2>/dev/null || { cat "$base/weston.log" >&2; exit 1; }
    sleep 0.05
done
[[ -S "$base/compositor/wayland-weston" ]] || { echo "weston did not start" >&2; exit 1; }

export XDG_RUNTIME_DIR=$base/client WAYLAND_DISPLAY=$base/compositor/wayland-weston
export GDK_BACKEND=wayland GSK_RENDERER=cairo GTK_A11Y=none
unset DISPLAY WAYLAND_SOCKET
set +e
timeout --kill-after=2 30 dbus-run-session -- "$@"
exit $?
