// The battery item: the power-supply reading as an icon and a percent; hidden when the machine
// reports no battery.
#pragma once

#include "quorvane/hud/gtk/gobject.hpp"

#include <filesystem>
#include <gtk/gtk.h>

namespace quorvane::hud {

class BatteryItem {
public:
    // `power_supply` is the directory that BatteryStatus::read scans.
    explicit BatteryItem(std::filesystem::path power_supply = "/sys/class/power_supply");
    BatteryItem(const BatteryItem&) = delete;
    BatteryItem& operator=(const BatteryItem&) = delete;

    GtkWidget* widget() const { return box_.get(); }
    GtkWidget* icon() const { return icon_.get(); }
    GtkWidget* label() const { return label_.get(); }

    // Suspended: shown as missing with "--%", without reading anything. Otherwise one reading:
    // shown exactly when it found a battery, with its icon and "{percent}%".
    void refresh(bool suspended);
    void rescale(double factor);

private:
    std::filesystem::path power_supply_;
    GRef<GtkWidget> box_, icon_, label_;
};

} // namespace quorvane::hud
