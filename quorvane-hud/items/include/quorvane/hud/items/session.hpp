// The session item: on the left of the bar the activity's label and its remaining time, in
// the middle the warning banner that the daemon's warnings and the session's end show.
#pragma once

#include "quorvane/hud/gtk/gobject.hpp"
#include "quorvane/hud/state.hpp"

#include <chrono>
#include <cstdint>
#include <gtk/gtk.h>
#include <optional>

namespace quorvane::hud {

class SessionItem {
public:
    struct Widgets {
        GtkWidget* group;        // box: the label and the remaining time
        GtkWidget* app_name;     // label, "No session" until a session runs
        GtkWidget* time_display; // TimeDisplay
        GtkWidget* banner;       // box, hidden until a warning or the session's end
        GtkWidget* banner_icon;
        GtkWidget* warning_text; // label
    };

    SessionItem();
    SessionItem(const SessionItem&) = delete;
    SessionItem& operator=(const SessionItem&) = delete;

    GtkWidget* group() const { return group_.get(); }
    GtkWidget* banner() const { return banner_.get(); }
    Widgets widgets() const;

    // No session: "No session", no remaining time, banner hidden. Active: the label and the
    // time left now. Warned: the same plus the banner with the warning's message (or "Only {}
    // seconds remaining!") and its severity's class. Expiring: "Session ending..." and the
    // banner with the reason; the remaining time and the severity class stay as they were.
    void refresh(const SessionState& view);
    // Icons and spacings follow the factor.
    void rescale(double factor);

private:
    void set_remaining(std::optional<std::uint64_t> remaining);

    GRef<GtkWidget> group_, app_name_, time_display_, banner_, banner_icon_, warning_text_;
    // The last value handed to the remaining-time widget (outer none: never set).
    std::optional<std::optional<std::uint64_t>> shown_remaining_;
};

// The banner's class for a warning severity: "warning-info", "warning-warn", "warning-critical".
const char* warning_severity_class(api::WarningSeverity severity);

// Whole seconds left now of `remaining` counted at `since`, never below 0.
std::uint64_t seconds_left(std::uint64_t remaining, std::chrono::steady_clock::time_point since);

} // namespace quorvane::hud
