/*
 * Shows the battery's icon and charge percent for one power-supply path. The constructor builds
 * the box, icon and label once and keeps references to them. Each refresh reads the supply afresh
 * and rewrites them, and rescale resizes the icon and the box's spacing.
 */
#include "quorvane/hud/items/battery.hpp"

#include "build.hpp"
#include "quorvane/hud/gtk/update.hpp"
#include "quorvane/hud/services/battery.hpp"
#include "quorvane/hud/style/stylesheet.hpp"

#include <fmt/format.h>

namespace quorvane::hud {

namespace {
constexpr int kSpacing = 4;
} // namespace

// Starts with the good-battery icon and "--%" until the first refresh changes them.
BatteryItem::BatteryItem(std::filesystem::path power_supply)
    : power_supply_(std::move(power_supply)) {
    GtkWidget* box = build::hbox(kSpacing);
    GtkWidget* icon = build::icon("battery-good-symbolic");
    build::preload_icon(icon);
    gtk_box_append(GTK_BOX(box), icon);
    GtkWidget* label = build::label("--%", "battery-label");
    gtk_box_append(GTK_BOX(box), label);
    box_ = gref(box);
    icon_ = gref(icon);
    label_ = gref(label);
}

void BatteryItem::refresh(bool suspended) {
    // While suspended, the supply is not read at all, and the box stays in view with the
    // missing-battery icon.
    if (suspended) {
        update::visible(box_.get(), true);
        update::icon_name(GTK_IMAGE(icon_.get()), "battery-missing-symbolic");
        update::label_text(GTK_LABEL(label_.get()), "--%");
        return;
    }
    const auto reading = BatteryStatus::read(power_supply_);
    // A failed reading only hides the box. The icon and label keep their last values and show
    // again unchanged until the next good reading rewrites them.
    update::visible(box_.get(), reading.has_value());
    if (reading) {
        update::icon_name(GTK_IMAGE(icon_.get()), reading->icon_name());
        update::label_text(GTK_LABEL(label_.get()), fmt::format("{}%", reading->percent));
    }
}

void BatteryItem::rescale(double factor) {
    update::pixel_size(GTK_IMAGE(icon_.get()), scaled_px(build::kIconBase, factor));
    update::spacing(GTK_BOX(box_.get()), scaled_px(kSpacing, factor));
}

} // namespace quorvane::hud
