/*
 * Each setter reads the widget's current value with the matching GTK getter and calls the GTK
 * setter only when the two differ. The functions keep no state of their own and may be called in
 * any order, except that a range's bounds should be set before its value.
 */
#include "quorvane/hud/gtk/update.hpp"

#include <cstring>
#include <string>

namespace quorvane::hud::update {

namespace {
// A null current text counts as equal only to empty text: null against "" is the same, but null
// against "x" differs.
bool same_text(const char* current, std::string_view text) {
    return current != nullptr ? std::string_view(current) == text : text.empty();
}
} // namespace

void label_text(GtkLabel* label, std::string_view text) {
    if (!same_text(gtk_label_get_text(label), text)) {
        // The view need not end in a NUL, so it is copied into a std::string to get a terminated C
        // string.
        gtk_label_set_text(label, std::string(text).c_str());
    }
}

void icon_name(GtkImage* image, const char* icon) {
    // An image that holds a paintable or nothing gives a null current name, so the icon is then
    // always set; `icon` must not be null, since strcmp reads it.
    const char* current = gtk_image_get_storage_type(image) == GTK_IMAGE_ICON_NAME
                              ? gtk_image_get_icon_name(image)
                              : nullptr;
    if (current == nullptr || std::strcmp(current, icon) != 0) {
        gtk_image_set_from_icon_name(image, icon);
    }
}

void tooltip(GtkWidget* widget, std::string_view text) {
    const char* current = gtk_widget_get_tooltip_text(widget);
    // With no tooltip yet, the setter is called even for empty text, unlike label_text.
    if (current == nullptr || std::string_view(current) != text) {
        gtk_widget_set_tooltip_text(widget, std::string(text).c_str());
    }
}

void css_class(GtkWidget* widget, const char* css_class, bool present) {
    if (gtk_widget_has_css_class(widget, css_class) != present) {
        if (present) {
            gtk_widget_add_css_class(widget, css_class);
        } else {
            gtk_widget_remove_css_class(widget, css_class);
        }
    }
}

void visible(GtkWidget* widget, bool visible) {
    if (gtk_widget_get_visible(widget) != visible) {
        gtk_widget_set_visible(widget, visible);
    }
}

void sensitive(GtkWidget* widget, bool sensitive) {
    if (gtk_widget_get_sensitive(widget) != sensitive) {
        gtk_widget_set_sensitive(widget, sensitive);
    }
}

void range(GtkRange* range, double lower, double upper) {
    GtkAdjustment* adj = gtk_range_get_adjustment(range);
    // The comparison is exact; if either bound differs, both are set again.
    if (gtk_adjustment_get_lower(adj) != lower || gtk_adjustment_get_upper(adj) != upper) {
        gtk_range_set_range(range, lower, upper);
    }
}

void value(GtkRange* range, double value) {
    // gtk_range_set_range clamps the value, so a value set before its range can be cut to the old
    // bounds; call range() first.
    if (gtk_range_get_value(range) != value) {
        gtk_range_set_value(range, value);
    }
}

void spacing(GtkBox* box, int spacing) {
    if (gtk_box_get_spacing(box) != spacing) {
        gtk_box_set_spacing(box, spacing);
    }
}

void pixel_size(GtkImage* image, int size) {
    if (gtk_image_get_pixel_size(image) != size) {
        gtk_image_set_pixel_size(image, size);
    }
}

void width_request(GtkWidget* widget, int width) {
    // -1 is GTK's "no request", so a width of -1 matches a widget that never had one.
    int current = -1;
    gtk_widget_get_size_request(widget, &current, nullptr);
    if (current != width) {
        // Setting only the "width-request" property leaves the height request as it was, which
        // gtk_widget_set_size_request would overwrite.
        g_object_set(widget, "width-request", width, nullptr);
    }
}

} // namespace quorvane::hud::update
