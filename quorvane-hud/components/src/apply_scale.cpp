/*
 * Rescales the HUD for `factor`. The scaled height goes to both the window's default height and
 * its layer-shell exclusive zone, so the reserved space matches the bar. The CSS provider is then
 * reloaded with a stylesheet built for the same factor.
 */
#include "quorvane/hud/components/stylesheet.hpp"
#include "quorvane/hud/layer_shell.hpp"
#include "quorvane/hud/logging.hpp"

namespace quorvane::hud {

void apply_scale(GtkCssProvider* provider, GtkWindow* window, std::int32_t height, double factor) {
    const std::int32_t h = scaled_px(static_cast<double>(height), factor);
    QLOG_INFO(log::kApp, "Applying HUD scale", log::field("factor", factor),
              log::field("height", h));
    g_object_set(window, "default-height", static_cast<int>(h), nullptr);
    gtk_layer_set_exclusive_zone(window, h);
    const std::string css = build_stylesheet(factor, gtk_supports_custom_properties());
    gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()));
}

} // namespace quorvane::hud
