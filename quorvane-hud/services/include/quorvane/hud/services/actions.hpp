#pragma once

#include "quorvane/api/types.hpp"
#include "quorvane/ipc/client.hpp"

#include <filesystem>
#include <functional>

// Commands the bar sends without waiting for them: each runs on a detached thread of its own
// with a connection of its own; the reply is dropped and failures are logged there.
namespace quorvane::hud {

// One typed call on a freshly connected client (request id 1); the reply itself is dropped.
using ActionCommand = std::move_only_function<ipc::IpcResult<void>(ipc::IpcClient)>;

// Starts a detached thread that connects to `socket_path`, runs `command` and logs
// ERROR "Failed to connect to quorvaned: {}" or "Failed to send {action_name}: {}" on
// failure. Returns as soon as the thread has started. When no thread can be started, logs
// ERROR "Failed to start thread for {action_name}: {}" and sends nothing.
void spawn_action(std::filesystem::path socket_path, const char* action_name,
                  ActionCommand command);

// Logs INFO "Requesting end session" and sends "stop_current" {"mode": "graceful"}.
void request_stop_current(std::filesystem::path socket_path);

// Logs INFO "Requesting logout" and sends "logout".
void request_logout(std::filesystem::path socket_path);

// The mode the display-mode button asks for next: mirror and external-only swap, a single
// internal display stays as it is.
api::DisplayMode next_display_mode(api::DisplayMode current);

// Sends "set_display_mode" with next_display_mode(current) to the default socket path.
void request_next_display_mode(api::DisplayMode current);

} // namespace quorvane::hud
