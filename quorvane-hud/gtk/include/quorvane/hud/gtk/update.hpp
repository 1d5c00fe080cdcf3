#pragma once

// Setters that touch a widget only when the new value differs from what it has, so that a
// refresh that finds nothing changed causes no relayout or redraw. What the user sees is the
// same as setting the value unconditionally.

#include <gtk/gtk.h>
#include <string_view>

namespace quorvane::hud::update {

void label_text(GtkLabel* label, std::string_view text);
void icon_name(GtkImage* image, const char* icon);
void tooltip(GtkWidget* widget, std::string_view text);
void css_class(GtkWidget* widget, const char* css_class, bool present);
void visible(GtkWidget* widget, bool visible);
void sensitive(GtkWidget* widget, bool sensitive);
void range(GtkRange* range, double lower, double upper);
void value(GtkRange* range, double value);
void spacing(GtkBox* box, int spacing);
void pixel_size(GtkImage* image, int size);
void width_request(GtkWidget* widget, int width);

} // namespace quorvane::hud::update
