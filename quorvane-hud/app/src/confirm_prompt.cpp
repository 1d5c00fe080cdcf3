/*
 * Decides what the bar's close button does and runs the confirmation popover that can stand in
 * front of ending a session. A click on the button reads the current session state, and
 * close_action_for picks one of three outcomes: log out, stop the current activity, or open the
 * prompt. The prompt is built once per scale factor by build_confirm_prompt and kept behind a
 * shared holder. The click handler reads that holder on each click, so it always opens whichever
 * prompt is current. While the prompt is open the layer-shell window takes keyboard input on
 * demand; the popover's "closed" handler turns that off again.
 */
#include "quorvane/hud/app/confirm_prompt.hpp"

#include "quorvane/hud/components/actions.hpp"
#include "quorvane/hud/components/stylesheet.hpp"
#include "quorvane/hud/layer_shell.hpp"
#include "quorvane/hud/logging.hpp"
#include "quorvane/util/paths.hpp"

#include <fmt/format.h>
#include <type_traits>

namespace quorvane::hud {

namespace {

// The buttons live inside their popover, so they reach it as their ancestor; holding a
// reference to it from their handlers would keep a replaced prompt alive forever.
void popdown_enclosing_popover(GtkButton* button) {
    GtkWidget* popover = gtk_widget_get_ancestor(GTK_WIDGET(button), GTK_TYPE_POPOVER);
    if (popover != nullptr) {
        gtk_popover_popdown(GTK_POPOVER(popover));
    }
}

void on_cancel_clicked(GtkButton* button, gpointer) {
    popdown_enclosing_popover(button);
}

void on_end_activity_clicked(GtkButton* button, gpointer) {
    // The popover is closed before the stop request is sent.
    popdown_enclosing_popover(button);
    request_stop_current(util::default_socket_path());
}

// Opening the prompt sets the window's keyboard mode to on demand. This handler undoes that
// whenever the popover closes, whether a button or autohide closed it, so the bar does not keep
// taking keyboard input.
void on_prompt_closed(GtkPopover*, gpointer window) {
    gtk_layer_set_keyboard_mode(GTK_WINDOW(window), GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

// Destroy notify for the window reference taken in build_confirm_prompt. It runs when the "closed"
// connection goes away.
void unref_closure_data(gpointer data, GClosure*) {
    g_object_unref(data);
}

std::string session_label(const SessionState& view);

// Per-button click data, allocated in connect_close_button and owned by the signal connection.
// free_close_handler deletes it when the connection is destroyed.
struct CloseHandler {
    SharedState state;
    PromptHolder holder;
    GRef<GtkWindow> window;
};

void show_prompt(const CloseHandler& handler, GtkWidget* button, const std::string& label) {
    // Copy the references out so the holder may be replaced while the prompt is open.
    ConfirmPrompt prompt = *handler.holder;
    // The message is rebuilt on every opening from the current session label, replacing the
    // placeholder text set at build time.
    gtk_label_set_text(GTK_LABEL(prompt.message_label.get()), confirm_message(label).c_str());
    gtk_layer_set_keyboard_mode(handler.window.get(), GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    double factor = handler.state.scale_factor();
    // The popover is re-aligned on each opening, because the button and the message may have
    // changed width since the last one.
    align_popover_to_button(GTK_POPOVER(prompt.popover.get()), prompt.content.get(), button,
                            factor);
    gtk_popover_popup(GTK_POPOVER(prompt.popover.get()));
}

void on_close_clicked(GtkButton* button, gpointer data) {
    const auto& handler = *static_cast<const CloseHandler*>(data);
    SessionState view = handler.state.session_state();
    std::filesystem::path path = util::default_socket_path();
    // Logout and StopCurrent act at once. Only Confirm defers the stop to the prompt's "End
    // activity" button.
    switch (close_action_for(view)) {
    case CloseAction::Logout:
        request_logout(std::move(path));
        break;
    case CloseAction::Confirm:
        show_prompt(handler, GTK_WIDGET(button), session_label(view));
        break;
    case CloseAction::StopCurrent:
        request_stop_current(std::move(path));
        break;
    }
}

void free_close_handler(gpointer data, GClosure*) {
    delete static_cast<CloseHandler*>(data);
}

// Returns an empty string for sessions with no label, such as NoSession and the expiring case.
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

// With no session there is nothing to end, so the button logs out. Active and Warned sessions ask
// first only when their confirm_on_close flag is set.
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

std::string confirm_message(const std::string& label) {
    return fmt::format("End {}? Unsaved progress may be lost.", label);
}

// Centers the popover under the button. It returns the horizontal shift for a popover whose full
// width is the content plus its chrome. For example, button 40, content 200 and chrome 28 give (40
// − 228) / 2 = −94. Integer division truncates toward zero.
std::int32_t popover_offset(std::int32_t button_w, std::int32_t content_w, std::int32_t chrome) {
    return (button_w - (content_w + chrome)) / 2;
}

ConfirmPrompt build_confirm_prompt(GtkWidget* button, GtkWindow* window, double factor) {
    GtkWidget* popover = gtk_popover_new();
    // The popover is parented to the close button. It must later be unparented by its owner, which
    // rescale and drop_retired_popover do in content.cpp.
    gtk_widget_set_parent(popover, button);
    gtk_widget_add_css_class(popover, "confirm-close-popover");
    gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
    // With autohide, a click outside closes the prompt and emits "closed" like the buttons do.
    gtk_popover_set_autohide(GTK_POPOVER(popover), TRUE);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, scaled_px(12, factor));

    GtkWidget* message = gtk_label_new("End this activity?");
    gtk_widget_add_css_class(message, "confirm-close-message");
    gtk_label_set_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 28);
    gtk_box_append(GTK_BOX(content), message);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, scaled_px(8, factor));
    gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    GtkWidget* end = gtk_button_new_with_label("End activity");
    gtk_widget_add_css_class(end, "destructive-action");
    gtk_box_append(GTK_BOX(row), cancel);
    gtk_box_append(GTK_BOX(row), end);
    gtk_box_append(GTK_BOX(content), row);

    gtk_popover_set_child(GTK_POPOVER(popover), content);

    g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel_clicked), nullptr);
    g_signal_connect(end, "clicked", G_CALLBACK(on_end_activity_clicked), nullptr);
    // The closure holds its own reference to the window for as long as the connection lives.
    g_signal_connect_data(popover, "closed", G_CALLBACK(on_prompt_closed), g_object_ref(window),
                          unref_closure_data, GConnectFlags{});

    // gref takes a reference on each of the three widgets. The holder keeps them alive
    // independently of the widget tree.
    return ConfirmPrompt{gref(popover), gref(content), gref(message)};
}

void align_popover_to_button(GtkPopover* popover, GtkWidget* content, GtkWidget* button,
                             double factor) {
    // Both widths are natural widths: the minimum and baseline outputs are skipped.
    int content_w = 0;
    gtk_widget_measure(content, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &content_w, nullptr,
                       nullptr);
    // The chrome is the popover's frame around its content, at 28 px before scaling.
    std::int32_t chrome = scaled_px(28, factor);
    int button_w = 0;
    gtk_widget_measure(button, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &button_w, nullptr,
                       nullptr);
    std::int32_t offset = popover_offset(button_w, content_w, chrome);
    QLOG_DEBUG(log::kApp, "Aligning confirm popover", log::field("factor", factor),
               log::field("content_w", content_w), log::field("chrome", chrome),
               log::field("button_w", button_w), log::field("offset", offset));
    gtk_popover_set_offset(popover, offset, 0);
}

void connect_close_button(GtkButton* button, SharedState state, PromptHolder holder,
                          GtkWindow* window) {
    // The handler keeps its own copies of the state and the prompt holder, and a reference to the
    // window.
    auto* handler = new CloseHandler{std::move(state), std::move(holder), gref(window)};
    g_signal_connect_data(button, "clicked", G_CALLBACK(on_close_clicked), handler,
                          free_close_handler, GConnectFlags{});
}

} // namespace quorvane::hud
