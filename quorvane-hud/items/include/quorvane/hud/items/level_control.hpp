// The level control: a button, a slider and a percent label for one level the daemon keeps.
// The bar has two, volume and brightness; a LevelDescription says everything in which they
// differ (names, icons, the button's command, the build-time query and the slider's worker),
// and a LevelView is what one tick shows of the daemon's record.
//
// The slider: a change request from the user is sent as a whole percent (slider_percent) to
// the control's worker thread through an unbounded channel, the slider shows the requested
// value, and the next refresh leaves the slider alone once (user_moved). Values set from code
// send nothing. The button runs its command on the toolkit thread, bounded by
// kToolkitWaitLimit; a toggle button sends nothing while the refresh changes it.
#pragma once

#include "quorvane/api/types.hpp"
#include "quorvane/hud/gtk/gobject.hpp"
#include "quorvane/hud/services/command_result.hpp"
#include "quorvane/hud/services/slider_channel.hpp"

#include <cstdint>
#include <functional>
#include <gtk/gtk.h>
#include <optional>

namespace quorvane::hud {

struct LevelDescription {
    // Style classes "{name}-control" (box), "{name}-slider" and "{name}-label".
    const char* name;
    // Without a level the box is hidden (it starts hidden); otherwise it stays in view with
    // "--%" and an insensitive slider.
    bool hidden_without_level;
    // The button: a toggle button (its active state is the daemon's) or a plain button.
    bool toggle;
    const char* icon;
    const char* tooltip;
    const char* button_class; // a class after "indicator-button", or nullptr
    // Sent when the user presses the button (a toggle passes its new state); a failure is
    // logged as ERROR "Failed to {press_failure}: {error}".
    std::function<CommandResult(bool active)> press;
    const char* press_failure;
    // The slider's first value, asked of the daemon while the control is built.
    std::function<std::optional<std::uint8_t>()> initial_level;
    // The thread body that receives the slider's values; it runs detached.
    std::function<void(SliderReceiver)> worker;
};

// Volume: mute button, "volume" classes, get_volume_status, volume_worker.
LevelDescription volume_level();
// Brightness: automatic-brightness toggle, "brightness" classes, get_brightness_status,
// brightness_worker; hidden while the daemon reports no available brightness.
LevelDescription brightness_level();

// What one refresh shows of a level.
struct LevelView {
    std::uint8_t percent = 0;
    const char* icon = nullptr; // the button's icon
    bool slider_sensitive = true;
    double lower = 0;
    double upper = 100;
    bool button_sensitive = true;
    std::optional<bool> button_active; // a toggle brought in line with the daemon
};

// None when there is no record (and, for brightness, when it is not available).
std::optional<LevelView> level_view(const std::optional<api::VolumeInfo>& volume);
std::optional<LevelView> level_view(const std::optional<api::BrightnessInfo>& brightness);

// The mute button's icon for a volume.
const char* volume_icon_name(bool muted, std::uint8_t percent);

class LevelControl {
public:
    struct Widgets {
        GtkWidget* box;
        GtkWidget* button; // GtkButton, or GtkToggleButton
        GtkWidget* icon;   // the button's image
        GtkWidget* slider; // GtkScale
        GtkWidget* label;  // "--%" until the daemon reports a level
    };

    // Builds the widgets, asks the daemon for the first level, starts the worker and connects
    // the handlers. The handlers stop with this object; the worker ends when its channel does.
    explicit LevelControl(LevelDescription description);
    LevelControl(const LevelControl&) = delete;
    LevelControl& operator=(const LevelControl&) = delete;

    GtkWidget* widget() const { return box_.get(); }
    Widgets widgets() const;

    void refresh(const std::optional<LevelView>& level);
    void rescale(double factor);

private:
    GtkWidget* build_button();
    GtkWidget* build_slider();
    void on_press(bool active);
    void follow_level(std::uint8_t percent);

    LevelDescription description_;
    GRef<GtkWidget> box_, button_, icon_, slider_, label_;
    bool user_moved_ = false;
    bool toggle_guard_ = false;
    Connection press_handler_, slider_handler_;
};

} // namespace quorvane::hud
