#pragma once

#include "quorvane/hud/app/gobject_ref.hpp"
#include "quorvane/hud/state.hpp"

#include <cstdint>
#include <gtk/gtk.h>
#include <memory>
#include <string>

namespace quorvane::hud {

// The popover that asks before the current activity is ended.
struct ConfirmPrompt {
    GRef<GtkWidget> popover;       // GtkPopover, parent = the close button
    GRef<GtkWidget> content;       // vertical box, measured for the alignment
    GRef<GtkWidget> message_label; // GtkLabel with the question
};

// The slot with the current prompt: read by the close button's handler and replaced by the
// refresh when the scale factor changes.
using PromptHolder = std::shared_ptr<ConfirmPrompt>;

// Builds a hidden prompt below `button`; `window` gets its keyboard interactivity back to
// none whenever the prompt closes. Spacings follow `factor`.
ConfirmPrompt build_confirm_prompt(GtkWidget* button, GtkWindow* window, double factor);

// (button_w - (content_w + chrome)) / 2 truncated toward zero: with a bottom popover centred
// on its button this puts the popover's right edge on the button's right edge.
std::int32_t popover_offset(std::int32_t button_w, std::int32_t content_w, std::int32_t chrome);

// Measures the natural widths and sets the popover's horizontal offset; logs the figures.
void align_popover_to_button(GtkPopover* popover, GtkWidget* content, GtkWidget* button,
                             double factor);

// What a click on the close button does for a session view.
enum class CloseAction { Logout, Confirm, StopCurrent };
CloseAction close_action_for(const SessionState& view);

// "End {label}? Unsaved progress may be lost."
std::string confirm_message(const std::string& label);

// Connects the close button's "clicked" handler.
void connect_close_button(GtkButton* button, SharedState state, PromptHolder holder,
                          GtkWindow* window);

} // namespace quorvane::hud
