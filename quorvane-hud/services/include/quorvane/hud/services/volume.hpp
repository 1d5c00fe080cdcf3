#pragma once

#include "quorvane/api/types.hpp"
#include "quorvane/hud/services/command_result.hpp"
#include "quorvane/hud/services/slider_channel.hpp"

#include <cstdint>
#include <optional>

// The volume module's daemon operations. Each one resolves the socket path with
// util::default_socket_path() when called, opens a connection of its own, sends one request
// and closes the connection again.
namespace quorvane::hud::volume {

// "get_volume". Bounded by kToolkitWaitLimit. Logs its own failures (target
// quorvane_hud::volume: DEBUG for a failed connection, ERROR for a failed call) and
// returns none.
std::optional<api::VolumeInfo> get_volume_status();

// "toggle_mute"; the reply is dropped. Bounded by kToolkitWaitLimit.
CommandResult toggle_mute();

// "set_volume" with {"percent": percent}; the reply is dropped. No time limit (it runs on
// the volume worker's thread).
CommandResult set_volume(std::uint8_t percent);

// Thread body: sends the last of each burst of slider values with set_volume once 50 ms pass
// without a newer one; logs ERROR "Failed to set volume: {}". Ends when the channel closes
// (a value still waiting for its 50 ms is then dropped).
void volume_worker(SliderReceiver values);

} // namespace quorvane::hud::volume
