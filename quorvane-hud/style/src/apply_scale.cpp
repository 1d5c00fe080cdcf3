#include "quorvane/hud/layer_shell.hpp"
#include "quorvane/hud/logging.hpp"
#include "quorvane/hud/style/stylesheet.hpp"

namespace quorvane::hud {
namespace {

// Whether the window draws through GTK's cairo renderer, into shared-memory buffers that the
// compositor reads.
bool draws_into_shared_memory(GtkWindow* window) {
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
    return renderer != nullptr && GSK_IS_CAIRO_RENDERER(renderer);
}

} // namespace

void apply_scale(GtkCssProvider* provider, GtkWindow* window, std::int32_t height, double factor) {
    const std::int32_t h = scaled_px(static_cast<double>(height), factor);
    QLOG_INFO(log::kApp, "Applying HUD scale", log::field("factor", factor),
              log::field("height", h));

    // A new height or stylesheet changes the size of the window's surface. GTK 4.8's cairo
    // drawing on Wayland forgets its buffers when the surface changes size, and the one that the
    // compositor still holds at that moment (compositors that read shared memory in place, such
    // as wlroots with its pixman renderer, hold the buffer on screen) is never freed when the
    // compositor lets it go: its shared memory, output width x bar height x 4 bytes, stays
    // mapped, once per resize. An unmapped surface leaves no buffer with the compositor, so a
    // shown window drawn that way is unmapped for the change and mapped again.
    GtkWidget* widget = GTK_WIDGET(window);
    const bool remap = gtk_widget_get_mapped(widget) && draws_into_shared_memory(window);
    if (remap) {
        gtk_widget_set_visible(widget, FALSE);
    }

    g_object_set(window, "default-height", static_cast<int>(h), nullptr);
    gtk_layer_set_exclusive_zone(window, h);
    const std::string css = build_stylesheet(factor, gtk_supports_custom_properties());
    gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()));

    if (remap) {
        gtk_widget_set_visible(widget, TRUE);
    }
}

} // namespace quorvane::hud
