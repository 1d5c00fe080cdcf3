/*
 * Runs the event thread's connection cycle. run_event_loop connects, lets seed fill the shared
 * cells with one request each, then moves the client into subscribe_and_stream, which applies
 * pushed events until the subscription or the stream fails. That outcome picks the retry pause,
 * and Pauser waits it out before the next connection attempt. The stop token is checked only at
 * the top of the loop and during pauses, so a stop request takes effect at the next pause rather
 * than mid-stream.
 */
#include "quorvane/hud/event_loop.hpp"

#include <condition_variable>
#include <fmt/format.h>
#include <mutex>
#include <quorvane/hud/logging.hpp>
#include <quorvane/ipc/client.hpp>
#include <quorvane/util/ids.hpp>
#include <utility>

namespace quorvane::hud {
namespace {

namespace log = quorvane::hud::log;
using api::Event;
using api::EventPayload;

class Pauser {
public:
    explicit Pauser(std::stop_token stop) : stop_(std::move(stop)) {}

    // Sleeps for `pause`; false when the loop is to stop.
    bool pause(std::chrono::milliseconds pause) {
        std::unique_lock lock(mutex_);
        // The predicate is never true, so the wait ends only when the pause expires or a stop is
        // requested; the stop_token overload wakes it without any notify.
        cv_.wait_for(lock, stop_, pause, [] { return false; });
        // wait_for returns the predicate's false in both cases, so the stop token is read again to
        // tell them apart.
        return !stop_.stop_requested();
    }

    bool stopped() const { return stop_.stop_requested(); }

private:
    std::stop_token stop_;
    std::mutex mutex_;
    std::condition_variable_any cv_;
};

// The path between double quotes with quotes, backslashes and control characters
// escaped, and each byte that is not UTF-8 written as \xHH.
std::string debug_path(const std::filesystem::path& path) {
    return util::debug_quote(path.native());
}

// Each of the five fetches stands alone. A failed one only logs a warning and leaves its cell
// holding the value from the previous connection, or the initial one.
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
        // Going through handle_event applies the seeded scale and snapshot exactly as pushed
        // events would be applied.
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
    // subscribe consumes the client, so the connection belongs to the stream and closes on either
    // return below.
    auto stream = std::move(client).subscribe();
    if (!stream) {
        QLOG_ERROR(log::kApp, "Failed to subscribe: {}", stream.error().to_string());
        return Outcome::SubscribeFailed;
    }
    while (true) {
        // Blocks without limit; a stop request does not interrupt it.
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

        // With the defaults, a refused subscription waits 1000 ms and a broken stream waits 2000
        // ms before reconnecting.
        const auto pause =
            subscribe_and_stream(std::move(*client), state) == Outcome::SubscribeFailed
                ? options.subscribe_retry_pause
                : options.stream_retry_pause;
        if (!pauser.pause(pause)) {
            break;
        }
    }
    // Reached only through a break after a stop request.
    return {};
}

} // namespace quorvane::hud
