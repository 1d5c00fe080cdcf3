/*
 * Brightness calls to the daemon, each on a connection of its own through the exchange helpers.
 * The status query logs any failure under the brightness target and returns none. The setters
 * return the error text, and the worker sends coalesced slider values through set_brightness.
 */
#include "quorvane/hud/services/brightness.hpp"

#include "exchange.hpp"
#include "quorvane/hud/services/slider_worker.hpp"

namespace quorvane::hud::brightness {

std::optional<api::BrightnessInfo> get_brightness_status() {
    return detail::query_status(log::kBrightness, "brightness",
                                [](ipc::IpcClient& client) { return client.get_brightness(); });
}

// Passes no connect limit, unlike set_auto_brightness, which is held to kToolkitWaitLimit.
CommandResult set_brightness(std::uint8_t percent) {
    return detail::run_command(
        std::nullopt, [percent](ipc::IpcClient& client) { return client.set_brightness(percent); });
}

CommandResult set_auto_brightness(bool enabled) {
    return detail::run_command(kToolkitWaitLimit, [enabled](ipc::IpcClient& client) {
        return client.set_auto_brightness(enabled);
    });
}

void brightness_worker(SliderReceiver values) {
    run_slider_worker(std::move(values), set_brightness, "brightness");
}

} // namespace quorvane::hud::brightness
