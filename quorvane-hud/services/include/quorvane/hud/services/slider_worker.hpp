#pragma once

#include "quorvane/hud/services/command_result.hpp"
#include "quorvane/hud/services/slider_channel.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

// What happens to slider positions between the slider and the daemon: the whole percent a
// position stands for, and the worker thread that turns a stream of positions into one
// command per pause.
namespace quorvane::hud {

// How long a slider worker waits after the newest value before sending it.
inline constexpr std::chrono::milliseconds kSliderQuiet{50};

// A requested slider position as the whole percent that is sent: clamped to 0..100 (not to
// the slider's own range), then truncated toward zero; not-a-number gives 0.
std::uint8_t slider_percent(double requested);

// The worker loop behind volume_worker and brightness_worker: waits for a value, keeps the
// newest until `quiet` passes without another, then calls `send` with it on this thread and
// logs ERROR "Failed to set {what}: {error}" on failure. Returns when the channel closes;
// a value still waiting is then dropped.
void run_slider_worker(SliderReceiver values,
                       const std::function<CommandResult(std::uint8_t)>& send,
                       std::string_view what, std::chrono::milliseconds quiet = kSliderQuiet);

} // namespace quorvane::hud
