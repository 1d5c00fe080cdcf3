// One daemon exchange on a connection of its own: resolve the default socket path, connect,
// make one call, close.
#pragma once

#include "quorvane/hud/logging.hpp"
#include "quorvane/hud/services/command_result.hpp"
#include "quorvane/ipc/client.hpp"
#include "quorvane/util/paths.hpp"

#include <chrono>
#include <optional>
#include <string_view>
#include <type_traits>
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

// A status query made while the bar is built: the record, or none after a failure, which it
// logs on `target` (DEBUG "Failed to connect to quorvaned for {what}: {}" when the daemon
// cannot be reached, ERROR "Failed to get {what}: {}" when the call fails).
template <class Call>
auto query_status(std::string_view target, std::string_view what, Call&& call)
    -> std::optional<typename std::invoke_result_t<Call, ipc::IpcClient&>::value_type> {
    auto client = connect_default(kToolkitWaitLimit);
    if (!client) {
        QLOG_DEBUG(target, "Failed to connect to quorvaned for {}: {}", what,
                   client.error().to_string());
        return std::nullopt;
    }
    auto info = std::forward<Call>(call)(*client);
    if (!info) {
        QLOG_ERROR(target, "Failed to get {}: {}", what, info.error().to_string());
        return std::nullopt;
    }
    return std::move(*info);
}

} // namespace quorvane::hud::detail
