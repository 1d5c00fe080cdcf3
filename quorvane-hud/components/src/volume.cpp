/*
 * Volume calls to the daemon, each made over a connection of its own: reading the status, toggling
 * mute, and setting a percent, which the slider worker calls for each value it takes.
 */
#include "quorvane/hud/components/volume.hpp"

#include "exchange.hpp"
#include "quorvane/hud/components/controls.hpp"
#include "quorvane/hud/logging.hpp"

namespace quorvane::hud::volume {

// A failed connection is logged only at debug level and a failed request at error level; either
// way the caller sees just nullopt.
std::optional<api::VolumeInfo> get_volume_status() {
    auto client = detail::connect_default(kToolkitWaitLimit);
    if (!client) {
        QLOG_DEBUG(log::kVolume, "Failed to connect to quorvaned for volume: {}",
                   client.error().to_string());
        return std::nullopt;
    }
    auto info = client->get_volume();
    if (!info) {
        QLOG_ERROR(log::kVolume, "Failed to get volume: {}", info.error().to_string());
        return std::nullopt;
    }
    return std::move(*info);
}

CommandResult toggle_mute() {
    return detail::run_command(kToolkitWaitLimit,
                               [](ipc::IpcClient& client) { return client.toggle_mute(); });
}

// Passes no wait limit, unlike the two calls above.
CommandResult set_volume(std::uint8_t percent) {
    return detail::run_command(
        std::nullopt, [percent](ipc::IpcClient& client) { return client.set_volume(percent); });
}

void volume_worker(SliderReceiver values) {
    run_slider_worker(std::move(values), set_volume, "volume");
}

} // namespace quorvane::hud::volume
