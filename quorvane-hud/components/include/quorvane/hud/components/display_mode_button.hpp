#pragma once

#include "quorvane/hud/state.hpp"

#include <gtk/gtk.h>

namespace quorvane::hud {

// What a click on the display-mode button does: with a display state in `state`, sends
// "set_display_mode" with next_display_mode() of its mode to the default socket path, on an
// action thread; with none, nothing at all. Never waits and logs nothing here.
void on_display_mode_clicked(const SharedState& state);

// Connects on_display_mode_clicked to the button's "clicked" signal; the handler keeps its own
// copy of the state handle.
void connect_display_mode_button(GtkButton* button, SharedState state);

} // namespace quorvane::hud
