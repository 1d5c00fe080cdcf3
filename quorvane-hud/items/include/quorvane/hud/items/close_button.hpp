// The close button at the end of the bar, with its confirmation prompt: logs the user out
// while no session runs, otherwise ends the current activity, first asking when the session
// wants that.
#pragma once

#include "quorvane/hud/gtk/gobject.hpp"
#include "quorvane/hud/items/confirm_prompt.hpp"
#include "quorvane/hud/state.hpp"

#include <gtk/gtk.h>
#include <optional>

namespace quorvane::hud {

class CloseButton {
public:
    // `window` is the bar's: its keyboard interactivity is on demand while the prompt is open.
    // The item must not outlive it.
    CloseButton(SharedState state, GtkWindow* window);
    ~CloseButton();
    CloseButton(const CloseButton&) = delete;
    CloseButton& operator=(const CloseButton&) = delete;

    GtkWidget* widget() const { return button_.get(); }
    GtkWidget* icon() const { return icon_.get(); }
    const ConfirmPrompt& prompt() const { return prompt_; }

    // "Log out" with the log-out icon for no session, else "End session" with the close icon;
    // with no session or an expiring one an open prompt is closed.
    void refresh(const SessionState& view);
    // The icon follows the factor; the prompt is closed and built again at the new factor.
    void rescale(double factor);
    // Lets go of the prompt replaced by the last rescale. Called on the tick after it: GTK still
    // holds a popover that was open for a few frames after it closes, and never lets go of one
    // unparented before then.
    void release_replaced_prompt();

private:
    void on_clicked();
    void show_prompt(const std::string& label);
    static void drop_prompt(const ConfirmPrompt& prompt);

    SharedState state_;
    GtkWindow* window_; // the bar's, which outlives its items
    GRef<GtkWidget> button_, icon_;
    ConfirmPrompt prompt_;
    std::optional<ConfirmPrompt> replaced_; // closed, waiting for release_replaced_prompt
    Connection clicked_;
};

// What a click on the close button does for a session view.
enum class CloseAction { Logout, Confirm, StopCurrent };
CloseAction close_action_for(const SessionState& view);

} // namespace quorvane::hud
