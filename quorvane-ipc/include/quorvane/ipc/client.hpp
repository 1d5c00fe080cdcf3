#pragma once

// The client side of quorvaned's socket protocol: one connection, newline-delimited JSON
// requests and replies, and the event subscription.
//
// All operations block the calling thread. A client belongs to one thread at a time and never
// has two requests outstanding. It neither logs nor retries; every failure is an IpcError.
//
// Deadlines: a client may be given a deadline when it connects. It bounds connecting and then
// every exchange as a whole, counted from the start of the call. When it expires the
// call fails with IpcError::Io carrying std::errc::timed_out, and the client refuses every
// further request with the same error, since a late reply would otherwise be taken as the
// answer to the next request. Without a deadline every wait is unbounded.

#include "quorvane/ipc/error.hpp"
#include "quorvane/ipc/line_reader.hpp"
#include "quorvane/ipc/socket.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <quorvane/api/commands.hpp>
#include <quorvane/api/events.hpp>
#include <quorvane/api/types.hpp>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvane::ipc {

class EventStream;

class IpcClient {
public:
    // Connects to the daemon's socket. The deadline, when given, bounds the connect and is kept
    // as the deadline of every exchange. Errors: IpcError::Io with the system error.
    static IpcResult<IpcClient>
    connect(const std::filesystem::path& path,
            std::optional<std::chrono::milliseconds> deadline = std::nullopt);

    IpcClient(IpcClient&&) noexcept = default;
    IpcClient& operator=(IpcClient&&) noexcept = default;
    IpcClient(const IpcClient&) = delete;
    IpcClient& operator=(const IpcClient&) = delete;

    // Sends one request and reads the next line as its reply. The request takes the next id
    // even when the exchange fails. The reply's id and version are not compared.
    IpcResult<api::Response> call_raw(std::string_view method, api::Json params);

    // call_raw, then the "ok" value read as T: api::VolumeInfo, api::BrightnessInfo,
    // api::DisplayState, api::ServiceStateSnapshot, double (a JSON number) or api::Json
    // (unchanged). An "err" reply is IpcError::ServerError with its message.
    template <class T> IpcResult<T> call(std::string_view method, api::Json params);

    IpcResult<api::ServiceStateSnapshot> service_state();
    IpcResult<api::Json> stop_current();
    IpcResult<api::Json> logout();
    IpcResult<api::VolumeInfo> get_volume();
    IpcResult<api::VolumeInfo> set_volume(std::uint8_t percent);
    IpcResult<api::VolumeInfo> toggle_mute();
    IpcResult<api::BrightnessInfo> get_brightness();
    IpcResult<double> get_hud_scale();
    IpcResult<api::DisplayState> get_display_state();
    IpcResult<api::DisplayState> set_display_mode(api::DisplayMode mode);
    IpcResult<api::BrightnessInfo> set_brightness(std::uint8_t percent);
    IpcResult<api::BrightnessInfo> set_auto_brightness(bool enabled);

    // Sends "subscribe_events". On an "ok" reply (its value is ignored) the sending direction is
    // shut down and the connection, with whatever its buffer already holds, becomes the stream.
    // The client is consumed whatever the result; on failure the connection is closed.
    IpcResult<EventStream> subscribe() &&;

private:
    IpcClient(UnixStream stream, std::optional<std::chrono::milliseconds> deadline)
        : stream_(std::move(stream)), deadline_(deadline) {}

    UnixStream stream_;
    LineReader reader_;
    std::uint64_t next_id_ = 1;
    std::optional<std::chrono::milliseconds> deadline_;
    bool timed_out_ = false;
};

// The read half of a subscribed connection: one Event per line, for as long as the daemon keeps
// the connection open. A silent stream is waited on without limit. Releasing it closes the
// connection.
class EventStream {
public:
    EventStream(EventStream&&) noexcept = default;
    EventStream& operator=(EventStream&&) noexcept = default;

    // The next event. Errors: IpcError::Io (read error, not UTF-8, too long),
    // IpcError::ConnectionClosed (the stream ended before any byte of a line), IpcError::Json
    // (a line that is not a valid Event, a blank line and an unknown "type" included).
    IpcResult<api::Event> next();

private:
    friend class IpcClient;
    EventStream(UnixStream stream, LineReader reader)
        : stream_(std::move(stream)), reader_(std::move(reader)) {}

    UnixStream stream_;
    LineReader reader_;
};

namespace detail {

template <class T> IpcResult<T> from_read(std::expected<T, api::ReadError> read) {
    if (!read) {
        return std::unexpected(IpcError::json(std::move(read.error())));
    }
    return std::move(*read);
}

template <class T> IpcResult<T> convert_ok(const api::Json& value) {
    if constexpr (std::is_same_v<T, api::Json>) {
        return value;
    } else if constexpr (std::is_same_v<T, double>) {
        return from_read(api::hud_scale_from_value(value));
    } else {
        return from_read(T::from_value(value));
    }
}

} // namespace detail

template <class T> IpcResult<T> IpcClient::call(std::string_view method, api::Json params) {
    auto response = call_raw(method, std::move(params));
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    if (auto* err = std::get_if<api::ResponseResult::Err>(&response->result.value)) {
        return std::unexpected(IpcError::server_error(std::move(err->error.message)));
    }
    return detail::convert_ok<T>(std::get<api::ResponseResult::Ok>(response->result.value).value);
}

} // namespace quorvane::ipc
