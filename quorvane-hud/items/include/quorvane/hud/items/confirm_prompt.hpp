// The prompt that asks before the current activity is ended: a popover below the close
// button with the question and the buttons "Cancel" and "End activity".
#pragma once

#include "quorvane/hud/gtk/gobject.hpp"

#include <cstdint>
#include <gtk/gtk.h>
#include <string>

namespace quorvane::hud {

struct ConfirmPrompt {
    GRef<GtkWidget> popover;       // GtkPopover, parent = the close button
    GRef<GtkWidget> content;       // vertical box, measured for the alignment
    GRef<GtkWidget> message_label; // GtkLabel with the question
};

// Builds a hidden prompt below `button`; `window` gets its keyboard interactivity back to
// none whenever the prompt closes. Spacings follow `factor`. "Cancel" closes the prompt,
// "End activity" closes it and requests the end of the activity.
ConfirmPrompt build_confirm_prompt(GtkWidget* button, GtkWindow* window, double factor);

// (button_w - (content_w + chrome)) / 2 truncated toward zero: with a bottom popover centred
// on its button this puts the popover's right edge on the button's right edge.
std::int32_t popover_offset(std::int32_t button_w, std::int32_t content_w, std::int32_t chrome);

// Measures the natural widths and sets the popover's horizontal offset; logs the figures.
void align_popover_to_button(GtkPopover* popover, GtkWidget* content, GtkWidget* button,
                             double factor);

// "End {label}? Unsaved progress may be lost."
std::string confirm_message(const std::string& label);

} // namespace quorvane::hud
