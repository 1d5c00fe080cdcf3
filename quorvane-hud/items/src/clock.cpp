/*
 * Shows the wall-clock time as text, or "--:--" while suspended, formatting the current time again
 * on each refresh.
 */
#include "quorvane/hud/items/clock.hpp"

#include "build.hpp"
#include "quorvane/hud/gtk/update.hpp"
#include "quorvane/hud/style/stylesheet.hpp"
#include "quorvane/util/time.hpp"

#include <string>

namespace quorvane::hud {

namespace {
constexpr int kSpacing = 4;
} // namespace

ClockItem::ClockItem() {
    GtkWidget* box = build::hbox(kSpacing);
    GtkWidget* label = build::label("--:--", "clock-label");
    gtk_box_append(GTK_BOX(box), label);
    box_ = gref(box);
    label_ = gref(label);
}

void ClockItem::refresh(bool suspended) {
    update::label_text(GTK_LABEL(label_.get()),
                       suspended ? std::string("--:--") : util::format_clock_time(util::now()));
}

// The clock has no icon, so only the box's spacing follows the factor.
void ClockItem::rescale(double factor) {
    update::spacing(GTK_BOX(box_.get()), scaled_px(kSpacing, factor));
}

} // namespace quorvane::hud
