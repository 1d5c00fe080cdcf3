#pragma once

#include <cstdint>
#include <gtk/gtk.h>
#include <string>
#include <string_view>

namespace quorvane::hud {

// The bar's stylesheet with every pixel length written at scale 1.0. The shared colours
// are custom properties on :root, read through var() references.
extern const std::string_view kStylesheetTemplate;

// round(base x factor) with halves away from zero, saturated to the 32-bit signed range;
// not-a-number gives 0. Every length that follows the HUD scale uses this rule.
std::int32_t scaled_px(double base, double factor);

// One byte-level pass: every run of ASCII digits directly followed by "px" is replaced by
// scaled_px(run, factor) written in decimal; every other byte is copied unchanged.
std::string scale_px_literals(std::string_view text, double factor);

// Replaces every var(--name) reference by the value declared for --name in the :root rule
// and removes the :root rule, for GTK releases whose CSS engine has no custom properties.
// References to names that :root does not declare are left as written.
std::string expand_custom_properties(std::string_view css);

// Removes every declaration of the given property ("name: value;") from the text.
std::string remove_declarations(std::string_view css, std::string_view property);

// The text that apply_scale loads: the template scaled by factor, with the custom
// properties expanded unless the running CSS engine supports them. GTK 4 aligns label text
// through the label itself and has no "text-align" property, so those declarations are
// left out of the loaded text instead of raising a parsing error on every load.
std::string build_stylesheet(double factor, bool custom_properties_supported);

// True when the running GTK (4.16 or later) understands CSS custom properties.
bool gtk_supports_custom_properties();

// Makes the bar follow the scale factor: logs "Applying HUD scale", sets the window's
// default height and its exclusive zone to scaled_px(height, factor) and replaces the
// provider's content with the scaled stylesheet. The factor is not clamped here. A window
// that is on screen and drawn through GTK's cairo renderer is unmapped for these changes and
// mapped again (see apply_scale.cpp); a window not shown yet stays hidden.
void apply_scale(GtkCssProvider* provider, GtkWindow* window, std::int32_t height, double factor);

} // namespace quorvane::hud
