/*
 * Sends daemon commands without waiting for them. Each public request builds a command lambda that
 * makes one typed client call and throws its reply away, then hands it to spawn_action.
 * spawn_action moves the socket path, the action name and the lambda into a detached thread. That
 * thread connects, gives the client to the command and logs any failure itself, so callers never
 * see a result.
 */
#include "quorvane/hud/services/actions.hpp"

#include "quorvane/hud/logging.hpp"
#include "quorvane/util/paths.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace quorvane::hud {
namespace {

// Turns a typed reply into "done", keeping only the error.
template <class T> ipc::IpcResult<void> drop_reply(ipc::IpcResult<T> reply) {
    if (!reply) {
        // The reply is taken by value, so its error can be moved out rather than copied.
        return std::unexpected(std::move(reply.error()));
    }
    return {};
}

void run_action(const std::filesystem::path& socket_path, const char* action_name,
                ActionCommand& command) {
    // Connecting happens on the spawned thread, so a slow or missing daemon never stalls the
    // caller.
    auto client = ipc::IpcClient::connect(socket_path);
    if (!client) {
        QLOG_ERROR(log::kApp, "Failed to connect to quorvaned: {}", client.error().to_string());
        return;
    }
    // The client is moved into the command, which owns it from here on; a failed connect returns
    // above without running the command.
    if (auto result = command(std::move(*client)); !result) {
        QLOG_ERROR(log::kApp, "Failed to send {}: {}", action_name, result.error().to_string());
    }
}

} // namespace

void spawn_action(std::filesystem::path socket_path, const char* action_name,
                  ActionCommand command) {
    try {
        // action_name is captured as a bare pointer, so it must outlive the thread; every caller
        // here passes a string literal.
        std::thread([socket_path = std::move(socket_path), action_name,
                     command = std::move(command)]() mutable {
            run_action(socket_path, action_name, command);
        }).detach();
    } catch (const std::system_error& e) {
        QLOG_ERROR(log::kApp, "Failed to start thread for {}: {}", action_name, e.what());
    }
}

void request_stop_current(std::filesystem::path socket_path) {
    QLOG_INFO(log::kApp, "Requesting end session");
    spawn_action(std::move(socket_path), "stop_current",
                 [](ipc::IpcClient client) { return drop_reply(client.stop_current()); });
}

void request_logout(std::filesystem::path socket_path) {
    QLOG_INFO(log::kApp, "Requesting logout");
    spawn_action(std::move(socket_path), "logout",
                 [](ipc::IpcClient client) { return drop_reply(client.logout()); });
}

api::DisplayMode next_display_mode(api::DisplayMode current) {
    switch (current) {
    case api::DisplayMode::Mirror:
        return api::DisplayMode::ExternalOnly;
    case api::DisplayMode::ExternalOnly:
        return api::DisplayMode::Mirror;
    case api::DisplayMode::SingleInternal:
        // SingleInternal leaves the switch and reaches the final return, as does any value not
        // listed.
        break;
    }
    return api::DisplayMode::SingleInternal;
}

void request_next_display_mode(api::DisplayMode current) {
    // The next mode is worked out on the caller's thread, so the lambda captures only a plain enum
    // value.
    const api::DisplayMode next = next_display_mode(current);
    spawn_action(util::default_socket_path(), "set_display_mode", [next](ipc::IpcClient client) {
        return drop_reply(client.set_display_mode(next));
    });
}

} // namespace quorvane::hud
