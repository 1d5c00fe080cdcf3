#include "quorvane/hud/components/controls.hpp"

#include "quorvane/hud/components/brightness.hpp"
#include "quorvane/hud/components/signal.hpp"
#include "quorvane/hud/components/volume.hpp"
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

void connect_slider(GtkRange* slider, SliderSender values, std::shared_ptr<bool> user_moved) {
    connect_signal<gboolean(GtkRange*, GtkScrollType, double)>(
        slider, "change-value",
        [values = std::move(values), user_moved = std::move(user_moved)](
            GtkRange* range, GtkScrollType, double value) mutable -> gboolean {
            const std::uint8_t percent = slider_percent(value);
            *user_moved = true;
            values.send(percent); // a worker that has gone is ignored
            gtk_range_set_value(range, value);
            return TRUE;
        });
}

void connect_mute_button(GtkButton* button) {
    connect_signal<void(GtkButton*)>(button, "clicked", [](GtkButton*) {
        if (auto result = volume::toggle_mute(); !result) {
            QLOG_ERROR(log::kApp, "Failed to toggle mute: {}", result.error());
        }
    });
}

void connect_brightness_toggle(GtkToggleButton* toggle, std::shared_ptr<bool> toggle_guard) {
    connect_signal<void(GtkToggleButton*)>(
        toggle, "toggled", [toggle_guard = std::move(toggle_guard)](GtkToggleButton* button) {
            if (*toggle_guard) {
                return;
            }
            const bool enabled = gtk_toggle_button_get_active(button) != FALSE;
            if (auto result = brightness::set_auto_brightness(enabled); !result) {
                QLOG_ERROR(log::kApp, "Failed to set auto brightness: {}", result.error());
            }
        });
}

} // namespace quorvane::hud
