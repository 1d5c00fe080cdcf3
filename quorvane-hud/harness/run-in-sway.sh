#!/usr/bin/env bash
# Runs one command inside a fresh headless sway and returns the command's exit status.
#
#   run-in-sway.sh [--timeout SECONDS] [--] COMMAND [ARGS...]
#
# sway refuses to run as root, so the compositor runs as uid/gid 65534 in a runtime directory
# of its own; the command runs as the calling user with its own runtime directory and its own
# session bus, and reaches the compositor by the socket's absolute path. Every process started
# here is stopped by its id and the scratch directory is removed, also when the command fails,
# times out or the script is interrupted.
#
# The cursor image is hidden 100 ms after the pointer last moved, so that screenshots show
# only what clients drew. The command's environment:
#   WAYLAND_DISPLAY           absolute path of the compositor's socket
#   SWAYSOCK                  the compositor's IPC socket (for swaymsg)
#   QUORVANE_HARNESS_DIR      a scratch directory for the command, removed afterwards
#   QUORVANE_HARNESS_OUTPUT   the name of the first output (1280x720 at 0,0)
#   GDK_BACKEND=wayland GSK_RENDERER=cairo GTK_A11Y=none, DISPLAY unset
set -euo pipefail

timeout_s=60
while (($# > 0)); do
    case "$1" in
    --timeout) timeout_s=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
if (($# == 0)); then
    echo "usage: run-in-sway.sh [--timeout SECONDS] [--] COMMAND [ARGS...]" >&2
    exit 2
fi

readonly compositor_uid=65534
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
base=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-sway.XXXXXX")
chmod 0755 "$base"
sway_pid=""
command_pid=""
pointer_pid=""

stop_pid() { # stop_pid PID: TERM, then KILL after two seconds; reaps our own children
    local pid=$1
    [[ -n "$pid" ]] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 20); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    local status=$?
    trap - EXIT INT TERM
    stop_pid "$command_pid"
    stop_pid "$pointer_pid"
    stop_pid "$sway_pid"
    if ((status != 0)) && [[ -f "$base/compositor/sway.log" && -n "${QUORVANE_HARNESS_VERBOSE:-}" ]]; then
        echo "--- sway log" >&2
        cat "$base/compositor/sway.log" >&2
    fi
    rm -rf "$base"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The compositor's runtime directory and configuration.
comp_rt=$base/compositor
mkdir -m 0700 "$comp_rt"
cat >"$comp_rt/config" <<'CONFIG'
xwayland disable
output HEADLESS-1 resolution 1280x720 position 0 0 scale 1
seat * hide_cursor 100
CONFIG
chown -R "$compositor_uid:$compositor_uid" "$comp_rt"

setpriv --reuid="$compositor_uid" --regid="$compositor_uid" --clear-groups \
    env -i PATH="$PATH" HOME="$comp_rt" XDG_RUNTIME_DIR="$comp_rt" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$comp_rt/config" >"$comp_rt/sway.log" 2>&1 &
sway_pid=$!

# Wait for the IPC socket and an answer to get_version.
deadline=$((SECONDS + 15))
swaysock=""
while :; do
    if ! kill -0 "$sway_pid" 2>/dev/null; then
        echo "run-in-sway: sway exited during start-up" >&2
        cat "$comp_rt/sway.log" >&2
        exit 1
    fi
    swaysock=$(find "$comp_rt" -maxdepth 1 -name 'sway-ipc.*.sock' -print -quit)
    if [[ -n "$swaysock" ]] && swaymsg -s "$swaysock" -t get_version >/dev/null 2>&1; then
        break
    fi
    if ((SECONDS >= deadline)); then
        echo "run-in-sway: sway did not answer within 15 s" >&2
        cat "$comp_rt/sway.log" >&2
        exit 1
    fi
    sleep 0.05
done
wayland_socket=$(find "$comp_rt" -maxdepth 1 -name 'wayland-*' -type s -print -quit)
if [[ -z "$wayland_socket" ]]; then
    echo "run-in-sway: no Wayland socket in $comp_rt" >&2
    exit 1
fi

# The client side: own runtime directory, scratch directory, fixed toolkit settings.
client_rt=$base/client
mkdir -m 0700 "$client_rt"
mkdir -m 0700 "$base/work"
export XDG_RUNTIME_DIR=$client_rt
export WAYLAND_DISPLAY=$wayland_socket
export SWAYSOCK=$swaysock
export QUORVANE_HARNESS_DIR=$base/work
export QUORVANE_HARNESS_OUTPUT=HEADLESS-1
export GDK_BACKEND=wayland GSK_RENDERER=cairo GTK_A11Y=none
unset DISPLAY WAYLAND_SOCKET

# The headless seat has no pointer. A virtual pointer held for the whole run gives it one, so
# that clicks made by short-lived helper processes do not take the seat's pointer away again
# (which would make clients drop their pointer and close popups).
if [[ -n "${QUORVANE_CLICK:-}" ]]; then
    "$QUORVANE_CLICK" --hold &
    pointer_pid=$!
fi

set +e
timeout --kill-after=2 "$timeout_s" dbus-run-session -- "$@" &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
set -e
if ((status == 124)); then
    echo "run-in-sway: the command did not finish within ${timeout_s} s" >&2
fi
exit "$status"
