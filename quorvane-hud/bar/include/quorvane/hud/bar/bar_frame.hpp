#pragma once

#include <gtk/gtk.h>

namespace quorvane::hud {

// The bar window's only child, holding the bar's row. The window's height (its default height,
// which is also the exclusive zone) is what the bar may paint: when the row's minimum height is
// taller than that, the frame still asks for no more than the window's height, gives the row its
// minimum height, centres it vertically and clips what lies outside. So the bar never paints
// over the windows below its zone; what is clipped is the row's own padding first.
// A window without a positive default height lets the row have its whole minimum height.
//
// Likewise the frame asks for no width of its own, so the bar is as wide as its output. A row
// wider than that even at its minimum width (its texts shortened as far as they go) is
// allocated at that width with its end in view, and shown in three parts along the frame:
//  - the start: the row's own padding, its first child (the session's label and remaining time)
//    and the row's spacing after it, drawn again over the frame's start;
//  - the end: the row as allocated, from the first item that lies wholly past the start on;
//  - between them the row's own background, plain.
// The items are the row's children after the first, except `item_group` (the right group; may
// be null), whose own children are items one by one. An item is shown whole or not at all, so
// the row gives way from the start side: the item nearest the start goes first (the banner,
// then the group's children in their order). Only when not even the last item (the button that
// ends the session) clears the start does the start give way to it instead.
// An empty widget lies over the start and the background: a click there reaches nothing cut.
// Right to left, all of this is mirrored.
GtkWidget* bar_frame_new(GtkWidget* row, GtkWidget* item_group);

// What a frame shows of a row wider than itself, along the frame from its start edge (its left,
// its right edge right to left), in the frame's pixels: the row's start up to `start_width`,
// plain background up to `end_start`, the row as allocated from there on. Both are 0 while
// the row fits (and for a widget that is not a frame).
struct BarFrameCut {
    int start_width = 0;
    int end_start = 0;
};
BarFrameCut bar_frame_cut(GtkWidget* frame);

} // namespace quorvane::hud
