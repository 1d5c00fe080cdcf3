#pragma once

#include <cstdint>
#include <gtk/gtk.h>
#include <optional>
#include <string>

namespace quorvane::hud {

// The remaining-time widget: a clock icon followed by the time left, a horizontal GtkBox
// subclass registered as "QuorvaneTimeDisplay". The label carries "time-display", plus
// "time-warning" (61..300 s) or "time-critical" (0..60 s).
class TimeDisplay {
public:
    // The registered type; registers it on the first call.
    static GType get_type();

    // A new widget showing the icon and "--:--" (a floating reference, like any new widget).
    static GtkWidget* create();

    // Shows the seconds left ("MM:SS", "HH:MM:SS" from one hour on, "--:--" for none) and
    // sets the warning classes to match.
    static void set_remaining(GtkWidget* display, std::optional<std::uint64_t> seconds);

    // The last value given to set_remaining.
    static std::optional<std::uint64_t> remaining(GtkWidget* display);

    // Sets the clock icon's pixel size.
    static void set_icon_size(GtkWidget* display, std::int32_t size);

    // The text that set_remaining shows for a value.
    static std::string format_remaining(std::optional<std::uint64_t> seconds);
};

} // namespace quorvane::hud
