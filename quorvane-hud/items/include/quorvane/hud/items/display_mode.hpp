// The display-mode item: a button, shown while an external display is connected and not in
// the single-internal mode, that asks the daemon for the other mode.
#pragma once

#include "quorvane/api/types.hpp"
#include "quorvane/hud/gtk/gobject.hpp"
#include "quorvane/hud/state.hpp"

#include <gtk/gtk.h>
#include <optional>
#include <string>

namespace quorvane::hud {

class DisplayModeItem {
public:
    // The click handler reads the display state from its own copy of `state`.
    explicit DisplayModeItem(SharedState state);
    DisplayModeItem(const DisplayModeItem&) = delete;
    DisplayModeItem& operator=(const DisplayModeItem&) = delete;

    GtkWidget* widget() const { return button_.get(); }
    GtkWidget* icon() const { return icon_.get(); }

    // Shown, with the tooltip that names the next mode, exactly when display_button_tooltip
    // gives one.
    void refresh(const api::DisplayState& display);
    void rescale(double factor);

private:
    SharedState state_;
    GRef<GtkWidget> button_, icon_;
    Connection clicked_;
};

// What a click on the display-mode button does: with a display state in `state`, sends
// "set_display_mode" with next_display_mode() of its mode to the default socket path, on an
// action thread; with none, nothing at all. Never waits and logs nothing here.
void on_display_mode_clicked(const SharedState& state);

// The display-mode button's tooltip, naming the mode a click switches to (none: hidden).
std::optional<std::string> display_button_tooltip(const api::DisplayState& display);

// The output the bar belongs on for a display state (none: stay where it is).
std::optional<std::string> target_connector(const api::DisplayState& display);

} // namespace quorvane::hud
