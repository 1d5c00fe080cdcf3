// Small builders the items share: every icon of the bar has the same base size, every icon
// button the same make.
#pragma once

#include <gtk/gtk.h>

namespace quorvane::hud::build {

// The base pixel size of every bar icon at scale 1.0.
inline constexpr int kIconBase = 20;

GtkWidget* hbox(int spacing);
// An image from a symbolic icon name at kIconBase.
GtkWidget* icon(const char* name);
GtkWidget* label(const char* text, const char* css_class);
// A frameless button of `type` (a button or a toggle button) showing `image`, with a tooltip.
GtkWidget* icon_button(GType type, GtkWidget* image, const char* tooltip);
// Starts loading an image's icon on the toolkit's worker threads at once, so that the first
// frame does not wait for it to be rendered.
void preload_icon(GtkWidget* image);

} // namespace quorvane::hud::build
