/*
 * Makes each click read the current display state from the shared state and request the next mode
 * after it; with no display state known yet, a click does nothing.
 */
#include "quorvane/hud/components/display_mode_button.hpp"

#include "quorvane/hud/components/actions.hpp"
#include "quorvane/hud/components/signal.hpp"

namespace quorvane::hud {

void on_display_mode_clicked(const SharedState& state) {
    const auto display = state.display_state();
    if (!display) {
        return;
    }
    request_next_display_mode(display->mode);
}

void connect_display_mode_button(GtkButton* button, SharedState state) {
    connect_signal<void(GtkButton*)>(button, "clicked", [state = std::move(state)](GtkButton*) {
        on_display_mode_clicked(state);
    });
}

} // namespace quorvane::hud
