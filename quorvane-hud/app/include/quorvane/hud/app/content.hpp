#pragma once

#include "quorvane/hud/state.hpp"

#include <cstdint>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::hud {

// Builds everything inside the bar window: one horizontal row with the session on the left,
// the warning banner in the middle and the indicators and controls on the right. Connects
// the controls, starts the two slider workers, builds the confirmation prompt and installs
// the 500 ms refresh that rewrites the widgets from `state`. Returns the row.
GtkWidget* build_hud_content(SharedState state, GtkCssProvider* provider, GtkWindow* window,
                             std::int32_t height);

// Texts and names that the refresh derives from the shared state.
const char* volume_icon_name(bool muted, std::uint8_t percent);
const char* warning_severity_class(api::WarningSeverity severity);
std::string connectivity_tooltip(const std::vector<api::InternetStatusView>& list);
// The output the bar belongs on for a display state (none: stay where it is).
std::optional<std::string> target_connector(const api::DisplayState& display);
// The display-mode button's tooltip, naming the mode a click switches to (none: hidden).
std::optional<std::string> display_button_tooltip(const api::DisplayState& display);

} // namespace quorvane::hud
