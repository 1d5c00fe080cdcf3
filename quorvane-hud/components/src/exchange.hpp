// One daemon exchange on a connection of its own: resolve the default socket path, connect,
// make one call, close.
#pragma once

#include "quorvane/hud/components/command_result.hpp"
#include "quorvane/ipc/client.hpp"
#include "quorvane/util/paths.hpp"

#include <chrono>
#include <optional>
#include <utility>

namespace quorvane::hud::detail {

using Limit = std::optional<std::chrono::milliseconds>;

inline ipc::IpcResult<ipc::IpcClient> connect_default(Limit limit) {
    return ipc::IpcClient::connect(util::default_socket_path(), limit);
}

// Runs a command whose reply is dropped; any failure comes back as the error's text.
template <class Call> CommandResult run_command(Limit limit, Call&& call) {
    auto client = connect_default(limit);
    if (!client) {
        return std::unexpected(client.error().to_string());
    }
    auto reply = std::forward<Call>(call)(*client);
    if (!reply) {
        return std::unexpected(reply.error().to_string());
    }
    return {};
}

} // namespace quorvane::hud::detail
