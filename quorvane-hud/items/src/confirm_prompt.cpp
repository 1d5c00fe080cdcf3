/*
 * Builds the confirmation popover and places it under the close button. build_confirm_prompt
 * attaches a new popover to the button, fills it with the question and a row of two buttons, and
 * wires their handlers to the popover's "closed" handler. align_popover_to_button runs before each
 * popup and shifts the popover sideways by popover_offset, computed from measured natural widths.
 */
#include "quorvane/hud/items/confirm_prompt.hpp"

#include "quorvane/hud/layer_shell.hpp"
#include "quorvane/hud/logging.hpp"
#include "quorvane/hud/services/actions.hpp"
#include "quorvane/hud/style/stylesheet.hpp"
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

} // namespace

std::string confirm_message(const std::string& label) {
    // Example: the label "Chess" gives "End Chess? Unsaved progress may be lost.".
    return fmt::format("End {}? Unsaved progress may be lost.", label);
}

std::int32_t popover_offset(std::int32_t button_w, std::int32_t content_w, std::int32_t chrome) {
    // Example: button_w 40, content_w 200 and chrome 28 give (40 - 228) / 2 = -94, so the popover
    // moves 94 px left. With button_w 41, the result is -187 / 2, truncated to -93.
    return (button_w - (content_w + chrome)) / 2;
}

ConfirmPrompt build_confirm_prompt(GtkWidget* button, GtkWindow* window, double factor) {
    GtkWidget* popover = gtk_popover_new();
    // The popover is parented to the button directly, outside the button's own children, so
    // whoever holds the prompt must unparent it; CloseButton::drop_prompt does.
    gtk_widget_set_parent(popover, button);
    gtk_widget_add_css_class(popover, "confirm-close-popover");
    gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
    // Autohide closes the popover on a click outside it, which also fires "closed" and so resets
    // the keyboard mode.
    gtk_popover_set_autohide(GTK_POPOVER(popover), TRUE);

    // The box's spacing here and the row's spacing below both follow the factor.
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, scaled_px(12, factor));

    GtkWidget* message = gtk_label_new("End this activity?");
    gtk_widget_add_css_class(message, "confirm-close-message");
    gtk_label_set_wrap(GTK_LABEL(message), TRUE);
    // With wrapping on, the 28-character limit caps the label's natural width, and with it the
    // width that align_popover_to_button measures.
    gtk_label_set_max_width_chars(GTK_LABEL(message), 28);
    gtk_box_append(GTK_BOX(content), message);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, scaled_px(8, factor));
    // Homogeneous, so both buttons get the width of the wider one.
    gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    GtkWidget* end = gtk_button_new_with_label("End activity");
    gtk_widget_add_css_class(end, "destructive-action");
    gtk_box_append(GTK_BOX(row), cancel);
    gtk_box_append(GTK_BOX(row), end);
    gtk_box_append(GTK_BOX(content), row);

    gtk_popover_set_child(GTK_POPOVER(popover), content);

    connect_signal<void(GtkButton*)>(cancel, "clicked", popdown_enclosing_popover);
    connect_signal<void(GtkButton*)>(end, "clicked", [](GtkButton* button) {
        popdown_enclosing_popover(button);
        // The popover is closed before the request is sent, so it closes whatever the request
        // does.
        request_stop_current(util::default_socket_path());
    });
    // The prompt lives inside the window (below its close button), so the window outlives the
    // handler; a reference to it from here would keep the window alive forever.
    connect_signal<void(GtkPopover*)>(popover, "closed", [window](GtkPopover*) {
        gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    });

    // The message label is kept so that each opening can set the question; content is kept for
    // measuring.
    return ConfirmPrompt{gref(popover), gref(content), gref(message)};
}

void align_popover_to_button(GtkPopover* popover, GtkWidget* content, GtkWidget* button,
                             double factor) {
    int content_w = 0;
    // Both widths are natural widths with no height limit (for_size -1).
    gtk_widget_measure(content, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &content_w, nullptr,
                       nullptr);
    std::int32_t chrome = scaled_px(28, factor);
    int button_w = 0;
    gtk_widget_measure(button, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &button_w, nullptr,
                       nullptr);
    std::int32_t offset = popover_offset(button_w, content_w, chrome);
    QLOG_DEBUG(log::kApp, "Aligning confirm popover", log::field("factor", factor),
               log::field("content_w", content_w), log::field("chrome", chrome),
               log::field("button_w", button_w), log::field("offset", offset));
    // Only the horizontal offset is set. The vertical offset stays 0, directly below the button.
    gtk_popover_set_offset(popover, offset, 0);
}

} // namespace quorvane::hud
