/*
 * Implements the display-mode button and the decisions behind it. The button starts hidden, and
 * refresh shows it only when display_button_tooltip names a next mode. A click reads the display
 * state from the shared state and requests the next mode. target_connector chooses the bar's
 * output from the same display state.
 */
#include "quorvane/hud/items/display_mode.hpp"

#include "build.hpp"
#include "quorvane/hud/gtk/update.hpp"
#include "quorvane/hud/services/actions.hpp"
#include "quorvane/hud/style/stylesheet.hpp"

namespace quorvane::hud {

DisplayModeItem::DisplayModeItem(SharedState state) : state_(std::move(state)) {
    GtkWidget* icon = build::icon("preferences-desktop-display-symbolic");
    GtkWidget* button = build::icon_button(GTK_TYPE_BUTTON, icon, "Toggle external display mode");
    gtk_widget_add_css_class(button, "indicator-button");
    gtk_widget_set_visible(button, FALSE);
    icon_ = gref(icon);
    button_ = gref(button);
    // The handler captures this, and clicked_ is a member, so the connection ends with the item.
    clicked_ = Connection::make<void(GtkButton*)>(
        button, "clicked", [this](GtkButton*) { on_display_mode_clicked(state_); });
}

void DisplayModeItem::refresh(const api::DisplayState& display) {
    const auto tooltip = display_button_tooltip(display);
    // While the button is hidden its tooltip keeps its last text; the tooltip is set again before
    // the button shows.
    if (tooltip) {
        update::tooltip(button_.get(), *tooltip);
    }
    update::visible(button_.get(), tooltip.has_value());
}

void DisplayModeItem::rescale(double factor) {
    update::pixel_size(GTK_IMAGE(icon_.get()), scaled_px(build::kIconBase, factor));
}

void on_display_mode_clicked(const SharedState& state) {
    // Read at click time, so a mode change since the last refresh is taken into account.
    const auto display = state.display_state();
    if (!display) {
        return;
    }
    request_next_display_mode(display->mode);
}

std::optional<std::string> display_button_tooltip(const api::DisplayState& display) {
    // Example: with a secondary display, SingleInternal gives none, while Mirror and ExternalOnly
    // each name the other one.
    if (!display.secondary) {
        return std::nullopt;
    }
    switch (display.mode) {
    case api::DisplayMode::SingleInternal:
        return std::nullopt;
    case api::DisplayMode::Mirror:
        return "Use external display only";
    case api::DisplayMode::ExternalOnly:
        return "Mirror to external display";
    }
    // Reached only for a mode value outside the three handled cases.
    return std::nullopt;
}

std::optional<std::string> target_connector(const api::DisplayState& display) {
    // ExternalOnly puts the bar on the secondary output; every other mode puts it on the primary.
    // An empty chosen field gives none, and the bar stays where it is.
    return display.mode == api::DisplayMode::ExternalOnly ? display.secondary : display.primary;
}

} // namespace quorvane::hud
