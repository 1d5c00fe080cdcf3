#include "quorvane/hud/event_loop.hpp"

#include <condition_variable>
#include <fmt/format.h>
#include <mutex>
#include <quorvane/hud/logging.hpp>
#include <quorvane/ipc/client.hpp>
#include <utility>

namespace quorvane::hud {
namespace {

namespace log = quorvane::hud::log;
using api::Event;
using api::EventPayload;

// Length of the UTF-8 sequence starting at `i`, or 0 when it is not valid there.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

class Pauser {
public:
    explicit Pauser(std::stop_token stop) : stop_(std::move(stop)) {}

    // Sleeps for `pause`; false when the loop is to stop.
    bool pause(std::chrono::milliseconds pause) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, stop_, pause, [] { return false; });
        return !stop_.stop_requested();
    }

    bool stopped() const { return stop_.stop_requested(); }

private:
    std::stop_token stop_;
    std::mutex mutex_;
    std::condition_variable_any cv_;
};

void seed(ipc::IpcClient& client, SharedState& state) {
    if (auto volume = client.get_volume()) {
        QLOG_DEBUG(log::kApp, "Got initial volume: {}%", volume->percent);
        state.set_volume(std::move(*volume));
    } else {
        QLOG_WARN(log::kApp, "Failed to get initial volume: {}", volume.error().to_string());
    }

    if (auto brightness = client.get_brightness()) {
        QLOG_DEBUG(log::kApp, "Got initial brightness: {}% (available={})", brightness->percent,
                   brightness->available);
        state.set_brightness(std::move(*brightness));
    } else {
        QLOG_WARN(log::kApp, "Failed to get initial brightness: {}",
                  brightness.error().to_string());
    }

    if (auto scale = client.get_hud_scale()) {
        // The factor as received; handle_event clamps it like a pushed one.
        QLOG_DEBUG(log::kApp, "Seeded HUD scale factor", log::field("factor", *scale));
        state.handle_event(Event::create(EventPayload{EventPayload::HudScaleChanged{*scale}}));
    } else {
        QLOG_WARN(log::kApp, "Failed to get initial HUD scale: {}", scale.error().to_string());
    }

    if (auto display = client.get_display_state()) {
        state.set_display(std::move(*display));
    } else {
        QLOG_WARN(log::kApp, "Failed to get initial display state: {}",
                  display.error().to_string());
    }

    if (auto snapshot = client.service_state()) {
        state.handle_event(
            Event::create(EventPayload{EventPayload::StateChanged{std::move(*snapshot)}}));
    } else {
        QLOG_WARN(log::kApp, "Failed to get initial state: {}", snapshot.error().to_string());
    }
}

enum class Outcome { SubscribeFailed, StreamBroken };

// Subscribes and applies events until the stream fails. The connection is closed
// when this returns.
Outcome subscribe_and_stream(ipc::IpcClient client, SharedState& state) {
    auto stream = std::move(client).subscribe();
    if (!stream) {
        QLOG_ERROR(log::kApp, "Failed to subscribe: {}", stream.error().to_string());
        return Outcome::SubscribeFailed;
    }
    while (true) {
        auto event = stream->next();
        if (!event) {
            QLOG_ERROR(log::kApp, "Event stream error: {}", event.error().to_string());
            return Outcome::StreamBroken;
        }
        QLOG_DEBUG(log::kApp, "Received event: {}", event->to_debug_string());
        state.handle_event(*event);
    }
}

} // namespace

std::string debug_path(const std::filesystem::path& path) {
    const std::string& s = path.native();
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        const std::size_t len = utf8_sequence(s, i, cp);
        if (len == 0) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(s[i]));
            ++i;
            continue;
        }
        switch (cp) {
        case U'"':
            out += "\\\"";
            break;
        case U'\\':
            out += "\\\\";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\0':
            out += "\\0";
            break;
        default:
            if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
            } else {
                out.append(s, i, len);
            }
        }
        i += len;
    }
    out += '"';
    return out;
}

std::expected<void, EventLoopError> run_event_loop(std::filesystem::path socket_path,
                                                   SharedState state, EventLoopOptions options) {
    Pauser pauser(options.stop);
    while (!pauser.stopped()) {
        QLOG_INFO(log::kApp, "Connecting to quorvaned at {}", debug_path(socket_path));
        auto client = ipc::IpcClient::connect(socket_path, options.exchange_deadline);
        if (!client) {
            QLOG_WARN(log::kApp, "Failed to connect to quorvaned: {}", client.error().to_string());
            if (!pauser.pause(options.connect_retry_pause)) {
                break;
            }
            continue;
        }
        QLOG_INFO(log::kApp, "Connected to quorvaned");

        seed(*client, state);

        const auto pause =
            subscribe_and_stream(std::move(*client), state) == Outcome::SubscribeFailed
                ? options.subscribe_retry_pause
                : options.stream_retry_pause;
        if (!pauser.pause(pause)) {
            break;
        }
    }
    return {};
}

} // namespace quorvane::hud
