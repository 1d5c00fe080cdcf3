/*
 * Sends each request as one JSON line over a UnixStream and reads the next line from the client's
 * LineReader as its reply; call<T> and the named wrappers build on call_raw. The reader outlives
 * each call, so bytes read past a reply wait for the next one. A timed-out exchange sets
 * timed_out_, which every later call_raw checks first. subscribe moves the stream and reader into
 * an EventStream, whose next() parses each line as an Event.
 */
#include "quorvane/ipc/client.hpp"

namespace quorvane::ipc {
namespace {

// Closed becomes ConnectionClosed; every Io failure keeps its code and detail, so an over-long
// line reads as "IO error: line too long".
IpcError line_error(LineError error) {
    if (error.kind == LineError::Kind::Closed) {
        return IpcError::connection_closed();
    }
    return IpcError::io(error.code, std::move(error.detail));
}

constexpr std::string_view kRefusedAfterTimeout = "an earlier request on this connection timed out";

} // namespace

IpcResult<IpcClient> IpcClient::connect(const std::filesystem::path& path,
                                        std::optional<std::chrono::milliseconds> deadline) {
    // Only the connect uses this time point; deadline_ keeps the duration so each exchange counts
    // its own limit from its own start.
    auto stream = UnixStream::connect(path, deadline_after(deadline));
    if (!stream) {
        return std::unexpected(IpcError::io(stream.error()));
    }
    return IpcClient{std::move(*stream), deadline};
}

IpcResult<api::Response> IpcClient::call_raw(std::string_view method, api::Json params) {
    // The id is used up before any input or output, whatever happens next.
    const std::uint64_t id = next_id_++;
    // Once a timeout has latched, every call fails here without touching the socket; the id is
    // still used, so a timed-out id 3 is followed by a refused id 4.
    if (timed_out_) {
        return std::unexpected(IpcError::io(std::make_error_code(std::errc::timed_out),
                                            std::string(kRefusedAfterTimeout)));
    }
    const Deadline deadline = deadline_after(deadline_);

    const api::Request request{id, 1, std::string(method), std::move(params)};
    std::string line;
    line.reserve(128);
    line += request.to_json();
    line += '\n';

    // Only timed_out latches; another send error such as EPIPE is returned but leaves later calls
    // free to try.
    if (auto error = stream_.send_all(line, deadline)) {
        timed_out_ = error == std::errc::timed_out;
        return std::unexpected(IpcError::io(error));
    }
    auto read = reader_.read_line(stream_, deadline);
    if (!read) {
        // A closed stream, invalid UTF-8 or an over-long line does not latch; only an Io failure
        // with code timed_out does.
        timed_out_ =
            read.error().kind == LineError::Kind::Io && read.error().code == std::errc::timed_out;
        return std::unexpected(line_error(std::move(read.error())));
    }
    // Trimming drops the trailing newline and surrounding white space; the view lives only until
    // the next read_line, so it is parsed at once.
    auto response = api::Response::from_json(trim_unicode_whitespace(*read));
    if (!response) {
        return std::unexpected(IpcError::json(std::move(response.error())));
    }
    return std::move(*response);
}

IpcResult<api::ServiceStateSnapshot> IpcClient::service_state() {
    return call<api::ServiceStateSnapshot>("service_state", nullptr);
}

IpcResult<api::Json> IpcClient::stop_current() {
    return call<api::Json>("stop_current", api::Json{{"mode", "graceful"}});
}

IpcResult<api::Json> IpcClient::logout() {
    return call<api::Json>("logout", nullptr);
}

IpcResult<api::VolumeInfo> IpcClient::get_volume() {
    return call<api::VolumeInfo>("get_volume", nullptr);
}

IpcResult<api::VolumeInfo> IpcClient::set_volume(std::uint8_t percent) {
    return call<api::VolumeInfo>("set_volume", api::Json{{"percent", percent}});
}

IpcResult<api::VolumeInfo> IpcClient::toggle_mute() {
    return call<api::VolumeInfo>("toggle_mute", nullptr);
}

IpcResult<api::BrightnessInfo> IpcClient::get_brightness() {
    return call<api::BrightnessInfo>("get_brightness", nullptr);
}

IpcResult<double> IpcClient::get_hud_scale() {
    return call<double>("get_hud_scale", nullptr);
}

IpcResult<api::DisplayState> IpcClient::get_display_state() {
    return call<api::DisplayState>("get_display_state", nullptr);
}

IpcResult<api::DisplayState> IpcClient::set_display_mode(api::DisplayMode mode) {
    return call<api::DisplayState>("set_display_mode", api::Json{{"mode", api::to_value(mode)}});
}

IpcResult<api::BrightnessInfo> IpcClient::set_brightness(std::uint8_t percent) {
    return call<api::BrightnessInfo>("set_brightness", api::Json{{"percent", percent}});
}

IpcResult<api::BrightnessInfo> IpcClient::set_auto_brightness(bool enabled) {
    return call<api::BrightnessInfo>("set_auto_brightness", api::Json{{"enabled", enabled}});
}

IpcResult<EventStream> IpcClient::subscribe() && {
    // Taken over whatever happens: on failure the connection closes when `self` goes.
    IpcClient self = std::move(*this);
    auto response = self.call_raw("subscribe_events", nullptr);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    // The "ok" value is never read, so any value counts as success.
    if (auto* err = std::get_if<api::ResponseResult::Err>(&response->result.value)) {
        return std::unexpected(IpcError::server_error(std::move(err->error.message)));
    }
    // The daemon reads the end of our input and keeps writing; a failed shutdown is harmless.
    (void)self.stream_.shutdown_write();
    // Moving the reader along keeps any event lines that arrived in the same reads as the reply.
    return EventStream{std::move(self.stream_), std::move(self.reader_)};
}

IpcResult<api::Event> EventStream::next() {
    // No deadline is passed, so a silent daemon blocks this call however the client was connected.
    auto read = reader_.read_line(stream_);
    if (!read) {
        return std::unexpected(line_error(std::move(read.error())));
    }
    auto event = api::Event::from_json(trim_unicode_whitespace(*read));
    if (!event) {
        return std::unexpected(IpcError::json(std::move(event.error())));
    }
    return std::move(*event);
}

} // namespace quorvane::ipc
