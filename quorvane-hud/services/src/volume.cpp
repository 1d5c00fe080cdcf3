/*
 * Volume calls to the daemon, each opening its own connection. The status query logs failures
 * under the volume target and gives none, toggle_mute and set_volume return the error text, and
 * the worker sends coalesced slider values through set_volume.
 */
#include "quorvane/hud/services/volume.hpp"

#include "exchange.hpp"
#include "quorvane/hud/services/slider_worker.hpp"

namespace quorvane::hud::volume {

std::optional<api::VolumeInfo> get_volume_status() {
    return detail::query_status(log::kVolume, "volume",
                                [](ipc::IpcClient& client) { return client.get_volume(); });
}

CommandResult toggle_mute() {
    return detail::run_command(kToolkitWaitLimit,
                               [](ipc::IpcClient& client) { return client.toggle_mute(); });
}

CommandResult set_volume(std::uint8_t percent) {
    return detail::run_command(
        std::nullopt, [percent](ipc::IpcClient& client) { return client.set_volume(percent); });
}

void volume_worker(SliderReceiver values) {
    run_slider_worker(std::move(values), set_volume, "volume");
}

} // namespace quorvane::hud::volume
