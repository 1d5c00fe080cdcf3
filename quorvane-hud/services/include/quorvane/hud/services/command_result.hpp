#pragma once

#include <chrono>
#include <expected>
#include <string>

namespace quorvane::hud {

// Outcome of a one-shot daemon command: nothing on success, else the error's text (the
// client error's text, e.g. "Server error: no mixer"). The caller logs it.
using CommandResult = std::expected<void, std::string>;

// Bound on every daemon exchange made on the toolkit thread (the two build-time status
// queries, the mute button, the automatic-brightness toggle), so that a daemon that
// accepts a connection and never answers cannot freeze the bar.
inline constexpr std::chrono::milliseconds kToolkitWaitLimit{2000};

} // namespace quorvane::hud
