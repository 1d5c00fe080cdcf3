#include "quorvane/hud/services/slider_worker.hpp"

#include "quorvane/hud/logging.hpp"

#include <algorithm>
#include <cmath>

namespace quorvane::hud {

std::uint8_t slider_percent(double requested) {
    if (std::isnan(requested)) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::trunc(std::clamp(requested, 0.0, 100.0)));
}

void run_slider_worker(SliderReceiver values,
                       const std::function<CommandResult(std::uint8_t)>& send,
                       std::string_view what, std::chrono::milliseconds quiet) {
    for (;;) {
        auto pending = values.receive();
        if (pending.status == SliderReceiver::Status::Closed) {
            return;
        }
        // Values that queued up while the last command was on its way are all taken now and
        // only the newest is kept. From then on the quiet time counts from the moment each new
        // value was sent, so a slow wake-up of this thread never merges values that were sent
        // further apart than the quiet time.
        const auto taken_at = std::chrono::steady_clock::now();
        for (;;) {
            const auto next = values.receive_until(std::max(pending.sent_at, taken_at) + quiet);
            if (next.status == SliderReceiver::Status::Closed) {
                return; // the pending value is dropped with the channel
            }
            if (next.status == SliderReceiver::Status::Timeout) {
                break;
            }
            pending = next;
        }
        if (auto sent = send(pending.value); !sent) {
            QLOG_ERROR(log::kApp, "Failed to set {}: {}", what, sent.error());
        }
    }
}

} // namespace quorvane::hud
