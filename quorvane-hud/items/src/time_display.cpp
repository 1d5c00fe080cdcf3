/*
 * Defines a GtkBox subclass registered as QuorvaneTimeDisplay, holding a clock icon and a
 * countdown label that are built in constructed and held by extra references in the type's private
 * data. The static TimeDisplay functions take any GtkWidget and reach the private data through
 * private_of, which rejects other types. They read or write the remaining seconds, the label's
 * text and warning classes, and the icon size. dispose drops the extra references before chaining
 * up.
 */
#include "quorvane/hud/items/time_display.hpp"

#include <fmt/format.h>

namespace {

struct QuorvaneTimeDisplay {
    GtkBox parent_instance;
};

struct QuorvaneTimeDisplayClass {
    GtkBoxClass parent_class;
};

// Kept as two fields rather than an optional; GObject zero-fills private data, so a new instance
// has no remaining time and null child pointers until constructed runs.
struct QuorvaneTimeDisplayPrivate {
    GtkWidget* icon;       // owned reference, set by constructed
    GtkWidget* time_label; // owned reference, set by constructed
    bool has_remaining;
    std::uint64_t remaining;
};

} // namespace

extern "C" {
G_DEFINE_TYPE_WITH_PRIVATE(QuorvaneTimeDisplay, quorvane_time_display, GTK_TYPE_BOX)
}

namespace {

// Returns nullptr, with a critical warning, for a widget of another type; every caller then does
// nothing.
QuorvaneTimeDisplayPrivate* private_of(GtkWidget* widget) {
    g_return_val_if_fail(G_TYPE_CHECK_INSTANCE_TYPE(widget, quorvane_time_display_get_type()),
                         nullptr);
    return static_cast<QuorvaneTimeDisplayPrivate*>(
        quorvane_time_display_get_instance_private(reinterpret_cast<QuorvaneTimeDisplay*>(widget)));
}

// Chains up first so the box is fully set up before children are added. g_set_object adds a
// reference to each child, keeping these pointers valid until dispose.
void quorvane_time_display_constructed(GObject* object) {
    G_OBJECT_CLASS(quorvane_time_display_parent_class)->constructed(object);

    auto* priv = static_cast<QuorvaneTimeDisplayPrivate*>(
        quorvane_time_display_get_instance_private(reinterpret_cast<QuorvaneTimeDisplay*>(object)));
    GtkBox* box = GTK_BOX(object);
    gtk_orientable_set_orientation(GTK_ORIENTABLE(box), GTK_ORIENTATION_HORIZONTAL);
    gtk_box_set_spacing(box, 4);

    GtkWidget* icon = gtk_image_new_from_icon_name("preferences-system-time-symbolic");
    gtk_image_set_pixel_size(GTK_IMAGE(icon), 20);
    gtk_box_append(box, icon);
    g_set_object(&priv->icon, icon);

    GtkWidget* label = gtk_label_new("--:--");
    gtk_widget_add_css_class(label, "time-display");
    gtk_box_append(box, label);
    g_set_object(&priv->time_label, label);
}

// g_clear_object also nulls the pointers, so a repeated dispose is harmless and later calls skip
// the widget updates.
void quorvane_time_display_dispose(GObject* object) {
    auto* priv = static_cast<QuorvaneTimeDisplayPrivate*>(
        quorvane_time_display_get_instance_private(reinterpret_cast<QuorvaneTimeDisplay*>(object)));
    g_clear_object(&priv->icon);
    g_clear_object(&priv->time_label);
    G_OBJECT_CLASS(quorvane_time_display_parent_class)->dispose(object);
}

} // namespace

static void quorvane_time_display_class_init(QuorvaneTimeDisplayClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->constructed = quorvane_time_display_constructed;
    object_class->dispose = quorvane_time_display_dispose;
}

// Nothing happens at init; the children are built in constructed instead.
static void quorvane_time_display_init(QuorvaneTimeDisplay*) {}

namespace quorvane::hud {

GType TimeDisplay::get_type() {
    return quorvane_time_display_get_type();
}

GtkWidget* TimeDisplay::create() {
    return GTK_WIDGET(g_object_new(quorvane_time_display_get_type(), nullptr));
}

// Under an hour the format is MM:SS, and from an hour on it is H:MM:SS with unbounded hours: 3599
// gives 59:59 and 3661 gives 01:01:01.
std::string TimeDisplay::format_remaining(std::optional<std::uint64_t> seconds) {
    if (!seconds) {
        return "--:--";
    }
    const std::uint64_t v = *seconds;
    if (v >= 3600) {
        return fmt::format("{:02}:{:02}:{:02}", v / 3600, (v % 3600) / 60, v % 60);
    }
    return fmt::format("{:02}:{:02}", v / 60, v % 60);
}

void TimeDisplay::set_remaining(GtkWidget* display, std::optional<std::uint64_t> seconds) {
    QuorvaneTimeDisplayPrivate* priv = private_of(display);
    if (priv == nullptr) {
        return;
    }
    // Stored before the label check, so remaining() still reports the value after dispose.
    priv->has_remaining = seconds.has_value();
    priv->remaining = seconds.value_or(0);
    if (priv->time_label == nullptr) {
        return;
    }
    const std::string text = format_remaining(seconds);
    gtk_label_set_text(GTK_LABEL(priv->time_label), text.c_str());
    // Both classes are removed first so only the current threshold's class remains: up to 60
    // seconds, zero included, is critical, 61..300 is a warning, and anything longer or no value
    // carries neither.
    gtk_widget_remove_css_class(priv->time_label, "time-warning");
    gtk_widget_remove_css_class(priv->time_label, "time-critical");
    if (seconds) {
        if (*seconds <= 60) {
            gtk_widget_add_css_class(priv->time_label, "time-critical");
        } else if (*seconds <= 300) {
            gtk_widget_add_css_class(priv->time_label, "time-warning");
        }
    }
}

std::optional<std::uint64_t> TimeDisplay::remaining(GtkWidget* display) {
    const QuorvaneTimeDisplayPrivate* priv = private_of(display);
    if (priv == nullptr || !priv->has_remaining) {
        return std::nullopt;
    }
    return priv->remaining;
}

void TimeDisplay::set_icon_size(GtkWidget* display, std::int32_t size) {
    QuorvaneTimeDisplayPrivate* priv = private_of(display);
    if (priv != nullptr && priv->icon != nullptr) {
        gtk_image_set_pixel_size(GTK_IMAGE(priv->icon), size);
    }
}

} // namespace quorvane::hud
