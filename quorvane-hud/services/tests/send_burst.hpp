#pragma once

#include "quorvane/hud/services/slider_worker.hpp"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <thread>

namespace quorvane::hud::testing {

// Sends the values 20 ms apart and returns when the last one went out; none when the machine
// stretched a gap to near the quiet time, which leaves such a run without a verdict.
template <class Send>
std::optional<std::chrono::steady_clock::time_point>
send_burst(Send&& send, std::initializer_list<std::uint8_t> values) {
    std::optional<std::chrono::steady_clock::time_point> last;
    for (const std::uint8_t v : values) {
        const auto at = send(v);
        if (last && at - *last >= kSliderQuiet - std::chrono::milliseconds(10)) {
            return std::nullopt;
        }
        last = at;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return last;
}

} // namespace quorvane::hud::testing
