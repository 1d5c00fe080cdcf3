// The clock item: the local time, or "--:--" while the system is suspending.
#pragma once

#include "quorvane/hud/gtk/gobject.hpp"

#include <gtk/gtk.h>

namespace quorvane::hud {

class ClockItem {
public:
    ClockItem();
    ClockItem(const ClockItem&) = delete;
    ClockItem& operator=(const ClockItem&) = delete;

    GtkWidget* widget() const { return box_.get(); }
    GtkWidget* label() const { return label_.get(); }

    // "--:--" while suspended, else format_clock_time of now.
    void refresh(bool suspended);
    void rescale(double factor);

private:
    GRef<GtkWidget> box_, label_;
};

} // namespace quorvane::hud
