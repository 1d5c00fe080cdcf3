/*
 * Builds the session part of the bar: a left-aligned group of activity label and TimeDisplay
 * countdown, and a separate warning banner with icon and text that starts hidden. refresh takes a
 * SessionState variant and runs one branch per alternative to set the label, the countdown and the
 * banner. set_remaining writes to the countdown only when the value differs from the last one
 * written. seconds_left derives that value from the record's remaining seconds minus the time
 * elapsed since its time point.
 */
#include "quorvane/hud/items/session.hpp"

#include "build.hpp"
#include "quorvane/hud/gtk/update.hpp"
#include "quorvane/hud/items/time_display.hpp"
#include "quorvane/hud/style/stylesheet.hpp"

#include <fmt/format.h>
#include <type_traits>

namespace quorvane::hud {

namespace {
// Base spacings for the group and the banner; rescale multiplies both by the scale factor.
constexpr int kGroupSpacing = 12;
constexpr int kBannerSpacing = 8;
} // namespace

SessionItem::SessionItem() {
    GtkWidget* group = build::hbox(kGroupSpacing);
    gtk_widget_set_hexpand(group, TRUE);
    gtk_widget_set_halign(group, GTK_ALIGN_START);
    // The session's label and the warning text are the bar's only texts of any length: on a row
    // too narrow for them they are shortened at their end, before anything else gives way.
    GtkWidget* app_name = build::label("No session", "app-name");
    gtk_label_set_ellipsize(GTK_LABEL(app_name), PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(group), app_name);
    GtkWidget* time_display = TimeDisplay::create();
    // The countdown's first child is its clock icon; it is preloaded only when it really is an
    // image.
    if (GtkWidget* clock_icon = gtk_widget_get_first_child(time_display);
        clock_icon != nullptr && GTK_IS_IMAGE(clock_icon)) {
        build::preload_icon(clock_icon);
    }
    gtk_box_append(GTK_BOX(group), time_display);

    // The banner is not put into the group; the caller places both through widgets(), and the
    // banner stays hidden until a warning or an ending session shows it.
    GtkWidget* banner = build::hbox(kBannerSpacing);
    gtk_widget_set_halign(banner, GTK_ALIGN_CENTER);
    gtk_widget_set_visible(banner, FALSE);
    GtkWidget* banner_icon = build::icon("dialog-warning-symbolic");
    gtk_box_append(GTK_BOX(banner), banner_icon);
    GtkWidget* warning_text = build::label("Time running out!", "warning-text");
    gtk_label_set_ellipsize(GTK_LABEL(warning_text), PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(banner), warning_text);
    gtk_widget_add_css_class(banner, "warning-banner");

    group_ = gref(group);
    app_name_ = gref(app_name);
    time_display_ = gref(time_display);
    banner_ = gref(banner);
    banner_icon_ = gref(banner_icon);
    warning_text_ = gref(warning_text);
}

SessionItem::Widgets SessionItem::widgets() const {
    return {group_.get(),  app_name_.get(),    time_display_.get(),
            banner_.get(), banner_icon_.get(), warning_text_.get()};
}

// shown_remaining_ is empty until the first call, so the first call always writes, even for
// nullopt; after that a repeat of the last value, such as 90 then 90, leaves the widget untouched.
void SessionItem::set_remaining(std::optional<std::uint64_t> remaining) {
    if (!shown_remaining_ || *shown_remaining_ != remaining) {
        TimeDisplay::set_remaining(time_display_.get(), remaining);
        shown_remaining_ = remaining;
    }
}

void SessionItem::refresh(const SessionState& view) {
    GtkLabel* app_name = GTK_LABEL(app_name_.get());
    GtkWidget* banner = banner_.get();
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, SessionState::NoSession>) {
                update::label_text(app_name, "No session");
                set_remaining(std::nullopt);
                update::visible(banner, false);
            } else if constexpr (std::is_same_v<V, SessionState::Active>) {
                update::label_text(app_name, v.label);
                // The countdown shows a time only when the session has a limit; otherwise it shows
                // its "--:--" text.
                set_remaining(v.remaining ? std::optional(seconds_left(*v.remaining, v.since))
                                          : std::nullopt);
                update::visible(banner, false);
            } else if constexpr (std::is_same_v<V, SessionState::Warned>) {
                update::label_text(app_name, v.label);
                // Without a message of its own the banner text is built from this count: 30
                // seconds reported 5 seconds ago gives "Only 25 seconds remaining!".
                const std::uint64_t current = seconds_left(v.remaining, v.since);
                set_remaining(current);
                update::label_text(GTK_LABEL(warning_text_.get()),
                                   v.message ? *v.message
                                             : fmt::format("Only {} seconds remaining!", current));
                // Every severity class is either set or cleared, so after a change of severity
                // only the current severity's class stays on the banner.
                for (auto severity : {api::WarningSeverity::Info, api::WarningSeverity::Warn,
                                      api::WarningSeverity::Critical}) {
                    update::css_class(banner, warning_severity_class(severity),
                                      severity == v.severity);
                }
                update::visible(banner, true);
            } else {
                // Any other alternative is the ending session: the banner shows its reason, while
                // the countdown and the severity classes keep what the last state set.
                update::label_text(app_name, "Session ending...");
                update::label_text(GTK_LABEL(warning_text_.get()), v.reason);
                update::visible(banner, true);
            }
        },
        view.value);
}

void SessionItem::rescale(double factor) {
    // The banner icon and the clock icon share one scaled size.
    const int icon_size = scaled_px(build::kIconBase, factor);
    update::pixel_size(GTK_IMAGE(banner_icon_.get()), icon_size);
    TimeDisplay::set_icon_size(time_display_.get(), icon_size);
    update::spacing(GTK_BOX(group_.get()), scaled_px(kGroupSpacing, factor));
    update::spacing(GTK_BOX(banner_.get()), scaled_px(kBannerSpacing, factor));
}

const char* warning_severity_class(api::WarningSeverity severity) {
    switch (severity) {
    case api::WarningSeverity::Info:
        return "warning-info";
    case api::WarningSeverity::Warn:
        return "warning-warn";
    case api::WarningSeverity::Critical:
        return "warning-critical";
    }
    // Reached only by a value outside the three listed enumerators, which then gets the middle
    // class.
    return "warning-warn";
}

// duration_cast truncates the elapsed time to whole seconds, and the result stops at zero: 90
// remaining with 100.7 s elapsed gives 100 and so 0, and 30 with 5.9 s gives 25. Under one second
// elapsed, or a time point in the future, leaves the count unchanged.
std::uint64_t seconds_left(std::uint64_t remaining, std::chrono::steady_clock::time_point since) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since)
            .count();
    if (elapsed <= 0) {
        return remaining;
    }
    const auto e = static_cast<std::uint64_t>(elapsed);
    return e >= remaining ? 0 : remaining - e;
}

} // namespace quorvane::hud
