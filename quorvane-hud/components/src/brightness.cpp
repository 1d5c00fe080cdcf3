/*
 * Brightness calls to the quorvaned daemon over IPC. get_brightness_status turns any failure into
 * std::nullopt after logging it. The setters hand back detail::run_command's CommandResult. Slider
 * values reach set_brightness only through brightness_worker, which lets run_slider_worker keep
 * the newest value until the quiet time passes.
 */
#include "quorvane/hud/components/brightness.hpp"

#include "exchange.hpp"
#include "quorvane/hud/components/controls.hpp"
#include "quorvane/hud/logging.hpp"

namespace quorvane::hud::brightness {

std::optional<api::BrightnessInfo> get_brightness_status() {
    auto client = detail::connect_default(kToolkitWaitLimit);
    if (!client) {
        // Failing to connect is only logged at DEBUG, while a failed request after connecting is
        // logged as an ERROR.
        QLOG_DEBUG(log::kBrightness, "Failed to connect to quorvaned for brightness: {}",
                   client.error().to_string());
        return std::nullopt;
    }
    auto info = client->get_brightness();
    if (!info) {
        QLOG_ERROR(log::kBrightness, "Failed to get brightness: {}", info.error().to_string());
        return std::nullopt;
    }
    return std::move(*info);
}

CommandResult set_brightness(std::uint8_t percent) {
    // Unlike set_auto_brightness, no kToolkitWaitLimit is passed, because this runs on the slider
    // worker's thread rather than in a signal handler.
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
