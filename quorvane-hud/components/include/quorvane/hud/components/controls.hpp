#pragma once

#include "quorvane/hud/components/command_result.hpp"
#include "quorvane/hud/components/slider_channel.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <string_view>

// Handlers of the bar's volume and brightness controls. Each connect_* function connects one
// handler that owns what it needs; nothing is ever disconnected.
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

// "change-value" on a volume or brightness slider, run before the default handler: sets
// *user_moved, sends slider_percent(value) on `values` (a closed channel is ignored), sets
// the slider to the requested value and stops the default handling. The handler owns the
// sender; the channel closes when the slider is finalized.
void connect_slider(GtkRange* slider, SliderSender values, std::shared_ptr<bool> user_moved);

// "clicked" on the mute button: volume::toggle_mute() on this thread, bounded by
// kToolkitWaitLimit; ERROR "Failed to toggle mute: {}" on failure.
void connect_mute_button(GtkButton* button);

// "toggled" on the automatic-brightness toggle: nothing while *toggle_guard is set (the
// change came from the refresh); otherwise brightness::set_auto_brightness() with the new
// state, bounded by kToolkitWaitLimit; ERROR "Failed to set auto brightness: {}" on failure.
// The toggle is not set back after a failure.
void connect_brightness_toggle(GtkToggleButton* toggle, std::shared_ptr<bool> toggle_guard);

} // namespace quorvane::hud
