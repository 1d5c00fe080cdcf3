#pragma once

#include "quorvane/api/types.hpp"
#include "quorvane/hud/services/command_result.hpp"
#include "quorvane/hud/services/slider_channel.hpp"

#include <cstdint>
#include <optional>

// The brightness module's daemon operations; same connection rules as the volume module.
namespace quorvane::hud::brightness {

// "get_brightness". Bounded by kToolkitWaitLimit. Logs its own failures (target
// quorvane_hud::brightness) and returns none.
std::optional<api::BrightnessInfo> get_brightness_status();

// "set_brightness" with {"percent": percent}; no time limit (brightness worker's thread).
CommandResult set_brightness(std::uint8_t percent);

// "set_auto_brightness" with {"enabled": enabled}. Bounded by kToolkitWaitLimit.
CommandResult set_auto_brightness(bool enabled);

// Thread body like volume::volume_worker, with set_brightness and
// "Failed to set brightness: {}".
void brightness_worker(SliderReceiver values);

} // namespace quorvane::hud::brightness
