#include "build.hpp"

#include "quorvane/hud/gtk/gobject.hpp"

namespace quorvane::hud::build {

GtkWidget* hbox(int spacing) {
    return gtk_box_new(GTK_ORIENTATION_HORIZONTAL, spacing);
}

GtkWidget* icon(const char* name) {
    GtkWidget* image = gtk_image_new_from_icon_name(name);
    gtk_image_set_pixel_size(GTK_IMAGE(image), kIconBase);
    return image;
}

GtkWidget* label(const char* text, const char* css_class) {
    GtkWidget* l = gtk_label_new(text);
    if (css_class != nullptr) {
        gtk_widget_add_css_class(l, css_class);
    }
    return l;
}

GtkWidget* icon_button(GType type, GtkWidget* image, const char* tooltip) {
    return GTK_WIDGET(
        g_object_new(type, "child", image, "has-frame", FALSE, "tooltip-text", tooltip, nullptr));
}

// Looked up the way the image itself will look it up (themed icon, pixel size, scale,
// direction), so that the icon theme's cache already holds it when the first frame is drawn.
void preload_icon(GtkWidget* image) {
    GtkImage* img = GTK_IMAGE(image);
    if (gtk_image_get_storage_type(img) != GTK_IMAGE_ICON_NAME) {
        return;
    }
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(image));
    auto themed = GRef<GIcon>::adopt(g_themed_icon_new(gtk_image_get_icon_name(img)));
    auto paintable = GRef<GtkIconPaintable>::adopt(gtk_icon_theme_lookup_by_gicon(
        theme, themed.get(), gtk_image_get_pixel_size(img), gtk_widget_get_scale_factor(image),
        gtk_widget_get_direction(image), GTK_ICON_LOOKUP_PRELOAD));
}

} // namespace quorvane::hud::build
