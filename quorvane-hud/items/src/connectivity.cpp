/*
 * Keeps one icon for the daemon's internet checks. The box starts hidden. refresh shows a loading
 * icon while suspended, hides the box for an empty list, and otherwise judges all checks together,
 * picking the online or offline icon and class and listing every check in the tooltip.
 */
#include "quorvane/hud/items/connectivity.hpp"

#include "build.hpp"
#include "quorvane/hud/gtk/update.hpp"
#include "quorvane/hud/style/stylesheet.hpp"

namespace quorvane::hud {

namespace {
constexpr int kSpacing = 4;
} // namespace

ConnectivityItem::ConnectivityItem() {
    GtkWidget* box = build::hbox(kSpacing);
    gtk_widget_add_css_class(box, "network-indicator");
    gtk_widget_set_visible(box, FALSE);
    GtkWidget* icon = build::icon("network-offline-symbolic");
    gtk_box_append(GTK_BOX(box), icon);
    box_ = gref(box);
    icon_ = gref(icon);
}

void ConnectivityItem::refresh(bool suspended, const std::vector<api::InternetStatusView>& checks) {
    GtkWidget* box = box_.get();
    GtkImage* icon = GTK_IMAGE(icon_.get());
    // Both status classes are removed, so the loading state carries neither of them.
    if (suspended) {
        update::visible(box, true);
        update::css_class(box, "network-online", false);
        update::css_class(box, "network-offline", false);
        update::icon_name(icon, "content-loading-symbolic");
        update::tooltip(box, "Checking connectivity\u2026");
        return;
    }
    // An empty list only hides the box: icon, classes and tooltip keep their last values.
    if (checks.empty()) {
        update::visible(box, false);
        return;
    }
    update::visible(box, true);
    // Online only if every check is available. Example: checks true, false, true give offline.
    bool online = true;
    for (const auto& check : checks) {
        online = online && check.available;
    }
    update::css_class(box, "network-online", online);
    update::css_class(box, "network-offline", !online);
    update::icon_name(icon,
                      online ? "network-transmit-receive-symbolic" : "network-offline-symbolic");
    update::tooltip(box, connectivity_tooltip(checks));
}

void ConnectivityItem::rescale(double factor) {
    update::pixel_size(GTK_IMAGE(icon_.get()), scaled_px(build::kIconBase, factor));
    update::spacing(GTK_BOX(box_.get()), scaled_px(kSpacing, factor));
}

// Example: a passing check on A and a failing one on B give three lines: the heading, "✓ A" and "✗
// B".
std::string connectivity_tooltip(const std::vector<api::InternetStatusView>& checks) {
    std::string text = "Internet connectivity checks:";
    for (const auto& check : checks) {
        text += '\n';
        text += check.available ? "\u2713 " : "\u2717 ";
        text += check.target;
    }
    return text;
}

} // namespace quorvane::hud
