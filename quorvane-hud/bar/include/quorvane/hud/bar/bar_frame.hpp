#pragma once

#include <gtk/gtk.h>

namespace quorvane::hud {

// The bar window's only child, holding the bar's row. The window's height (its default height,
// which is also the exclusive zone) is what the bar may paint: when the row's minimum height is
// taller than that, the frame still asks for no more than the window's height, gives the row its
// minimum height, centres it vertically and clips what lies outside. So the bar never paints
// over the windows below its zone; what is clipped is the row's own padding first.
// A window without a positive default height lets the row have its whole minimum height.
// Likewise the frame asks for no width of its own, so the bar is as wide as its output. A row
// wider than that even at its minimum width (its texts shortened as far as they go) keeps both
// its first item (the session's label and remaining time) at the start and its end (the
// controls and the button that ends the session) in view; what lies between them is cut.
GtkWidget* bar_frame_new(GtkWidget* child);

} // namespace quorvane::hud
