// The event thread's work: keep one connection to the daemon, seed the shared
// state over it, subscribe and apply every event, and start over after a fixed
// pause whenever the connection cannot be made or breaks.
#pragma once

#include "quorvane/hud/state.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace quorvane::hud {

struct EventLoopOptions {
    // Pause after a failed connection attempt.
    std::chrono::milliseconds connect_retry_pause{2000};
    // Pause after a failed subscription.
    std::chrono::milliseconds subscribe_retry_pause{1000};
    // Pause after the event stream broke.
    std::chrono::milliseconds stream_retry_pause{2000};
    // Bound on connecting, on each seed and on the subscription reply. When it
    // expires the step fails with a timed-out I/O error and the connection is
    // given up like a broken one. The event stream itself is waited on without
    // limit. None: unbounded.
    std::optional<std::chrono::milliseconds> exchange_deadline{std::chrono::seconds(5)};
    // For tests: ends the loop at its next pause. The program never stops it.
    std::stop_token stop;
};

struct EventLoopError {
    std::string message;
    const std::string& to_string() const { return message; }
};

// Runs the connection cycle on the calling thread. It only returns when
// `options.stop` is requested (with an empty value). The loop holds no resource
// that it could fail to create up front, so there is at present no path that
// returns an error; the caller still logs one as "Event loop error: {}".
std::expected<void, EventLoopError>
run_event_loop(std::filesystem::path socket_path, SharedState state, EventLoopOptions options = {});

} // namespace quorvane::hud
