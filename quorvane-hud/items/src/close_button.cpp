/*
 * Implements the close button. A click reads the shared session state and, through
 * close_action_for, requests log-out, opens the prompt named after the session, or requests the
 * end of the current activity. refresh keeps the icon and tooltip in line with the session and
 * closes an open prompt once it no longer applies. rescale swaps in a freshly built prompt and
 * parks the old one in replaced_ until release_replaced_prompt or the destructor drops it.
 */
#include "quorvane/hud/items/close_button.hpp"

#include "build.hpp"
#include "quorvane/hud/gtk/update.hpp"
#include "quorvane/hud/layer_shell.hpp"
#include "quorvane/hud/services/actions.hpp"
#include "quorvane/hud/style/stylesheet.hpp"
#include "quorvane/util/paths.hpp"

#include <utility>

namespace quorvane::hud {

namespace {

// Confirm is only chosen for Active and Warned, the two states that carry a label; any other state
// gives an empty string.
std::string session_label(const SessionState& view) {
    if (const auto* active = std::get_if<SessionState::Active>(&view.value)) {
        return active->label;
    }
    if (const auto* warned = std::get_if<SessionState::Warned>(&view.value)) {
        return warned->label;
    }
    return {};
}

} // namespace

CloseButton::CloseButton(SharedState state, GtkWindow* window)
    : state_(std::move(state)), window_(window) {
    GtkWidget* icon = build::icon("system-log-out-symbolic");
    build::preload_icon(icon);
    GtkWidget* button = build::icon_button(GTK_TYPE_BUTTON, icon, "Log out");
    gtk_widget_add_css_class(button, "close-button");
    icon_ = gref(icon);
    button_ = gref(button);
    prompt_ = build_confirm_prompt(button, window, 1.0);
    clicked_ =
        Connection::make<void(GtkButton*)>(button, "clicked", [this](GtkButton*) { on_clicked(); });
}

// The parked prompt goes first, then the current one. Each popover was attached with
// gtk_widget_set_parent, which GTK requires to be undone with gtk_widget_unparent.
CloseButton::~CloseButton() {
    release_replaced_prompt();
    drop_prompt(prompt_);
}

void CloseButton::drop_prompt(const ConfirmPrompt& prompt) {
    GtkWidget* popover = prompt.popover.get();
    // Popping down first closes an open prompt, which runs its "closed" handler and turns the
    // window's keyboard mode back to none. The parent check keeps an already unparented popover
    // from being unparented twice.
    gtk_popover_popdown(GTK_POPOVER(popover));
    if (gtk_widget_get_parent(popover) != nullptr) {
        gtk_widget_unparent(popover);
    }
}

void CloseButton::release_replaced_prompt() {
    // With nothing parked this does nothing. The reset drops this object's references to the old
    // prompt's widgets.
    if (replaced_) {
        drop_prompt(*replaced_);
        replaced_.reset();
    }
}

void CloseButton::on_clicked() {
    // The session is read from the shared state at click time, not from the view the last refresh
    // saw. The socket path is moved into whichever request needs it.
    const SessionState view = state_.session_state();
    std::filesystem::path path = util::default_socket_path();
    switch (close_action_for(view)) {
    case CloseAction::Logout:
        request_logout(std::move(path));
        break;
    case CloseAction::Confirm:
        show_prompt(session_label(view));
        break;
    case CloseAction::StopCurrent:
        request_stop_current(std::move(path));
        break;
    }
}

void CloseButton::show_prompt(const std::string& label) {
    // The prompt may be replaced by a rescale while it is open: work on its own references.
    const ConfirmPrompt prompt = prompt_;
    gtk_label_set_text(GTK_LABEL(prompt.message_label.get()), confirm_message(label).c_str());
    // Keyboard interactivity is turned on before the popup so that the prompt's buttons can take
    // focus. The prompt's "closed" handler sets it back to none.
    gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    // Aligned at every opening, because the question, and so the content's natural width, depends
    // on the label.
    align_popover_to_button(GTK_POPOVER(prompt.popover.get()), prompt.content.get(), button_.get(),
                            state_.scale_factor());
    gtk_popover_popup(GTK_POPOVER(prompt.popover.get()));
}

void CloseButton::refresh(const SessionState& view) {
    const bool no_session = std::holds_alternative<SessionState::NoSession>(view.value);
    update::icon_name(GTK_IMAGE(icon_.get()),
                      no_session ? "system-log-out-symbolic" : "window-close-symbolic");
    update::tooltip(button_.get(), no_session ? "Log out" : "End session");
    // Example: a Warned session with confirm_on_close shows the close icon and "End session" and
    // leaves an open prompt alone. Once it turns Expiring, the prompt is closed, since a click
    // then stops without asking.
    if (no_session || std::holds_alternative<SessionState::Expiring>(view.value)) {
        // A hidden popover is left alone: popping it down again would change nothing.
        if (gtk_widget_get_visible(prompt_.popover.get())) {
            gtk_popover_popdown(GTK_POPOVER(prompt_.popover.get()));
        }
    }
}

void CloseButton::rescale(double factor) {
    update::pixel_size(GTK_IMAGE(icon_.get()), scaled_px(build::kIconBase, factor));
    // An older parked prompt is released first, so at most one old prompt waits at a time. The
    // current one is closed and parked rather than unparented at once.
    release_replaced_prompt();
    gtk_popover_popdown(GTK_POPOVER(prompt_.popover.get()));
    replaced_ = std::exchange(prompt_, build_confirm_prompt(button_.get(), window_, factor));
}

// Example: Active with confirm_on_close false gives StopCurrent, and true gives Confirm. NoSession
// gives Logout, whatever else the state holds.
CloseAction close_action_for(const SessionState& view) {
    if (std::holds_alternative<SessionState::NoSession>(view.value)) {
        return CloseAction::Logout;
    }
    if (const auto* active = std::get_if<SessionState::Active>(&view.value)) {
        return active->confirm_on_close ? CloseAction::Confirm : CloseAction::StopCurrent;
    }
    if (const auto* warned = std::get_if<SessionState::Warned>(&view.value)) {
        return warned->confirm_on_close ? CloseAction::Confirm : CloseAction::StopCurrent;
    }
    return CloseAction::StopCurrent; // an expiring session carries no confirmation flag
}

} // namespace quorvane::hud
