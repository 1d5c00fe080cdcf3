// The bar: one horizontal row of items in the window, refreshed from the shared state.
//
// Left the session (label and remaining time), in the middle its warning banner, on the right
// the clock, the volume and brightness controls, the display-mode button, connectivity, the
// battery and the close button. Every 500 ms the bar reads each cell of the shared state once
// and hands every item what it shows, in this order: scale (the whole bar is rescaled only
// when the factor changed), suspension and clock, session (close button first), connectivity,
// display (button, then the window follows the named output), battery, volume, brightness.
// Items change a widget only when what it shows changes.
//
// The bar belongs to its window: it is freed when the window is destroyed, and its refresh
// ends then. Nothing in the bar holds a reference to the window, so that destroying the window
// frees it.
#pragma once

#include "quorvane/hud/gtk/gobject.hpp"
#include "quorvane/hud/items/battery.hpp"
#include "quorvane/hud/items/clock.hpp"
#include "quorvane/hud/items/close_button.hpp"
#include "quorvane/hud/items/connectivity.hpp"
#include "quorvane/hud/items/display_mode.hpp"
#include "quorvane/hud/items/level_control.hpp"
#include "quorvane/hud/items/session.hpp"
#include "quorvane/hud/state.hpp"

#include <cstdint>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::hud {

// One copy of every cell, taken once per tick.
struct BarSnapshot {
    double scale = 1.0;
    bool suspended = false;
    SessionState session;
    std::vector<api::InternetStatusView> connectivity;
    std::optional<api::DisplayState> display;
    std::optional<api::VolumeInfo> volume;
    std::optional<api::BrightnessInfo> brightness;

    static BarSnapshot read(const SharedState& state);
};

class Bar {
public:
    // Builds the row for `window` and starts the refresh; the window owns the result. Asks the
    // daemon for the volume, then the brightness, on this thread. `provider` and `height` are
    // what apply_scale needs when the factor changes.
    static Bar& create(SharedState state, GtkCssProvider* provider, GtkWindow* window,
                       std::int32_t height);
    ~Bar();
    Bar(const Bar&) = delete;
    Bar& operator=(const Bar&) = delete;

    GtkWidget* root() const { return root_.get(); }
    GtkWidget* right_group() const { return right_.get(); }

    SessionItem& session() { return session_; }
    ClockItem& clock() { return clock_; }
    LevelControl& volume() { return volume_; }
    LevelControl& brightness() { return brightness_; }
    DisplayModeItem& display_mode() { return display_mode_; }
    ConnectivityItem& connectivity() { return connectivity_; }
    BatteryItem& battery() { return battery_; }
    CloseButton& close_button() { return close_; }

private:
    Bar(SharedState state, GtkCssProvider* provider, GtkWindow* window, std::int32_t height);
    void refresh_tick();
    void rescale(double factor);
    void follow_output(const api::DisplayState& display);
    void trace_tick();

    SharedState state_;
    GRef<GtkCssProvider> provider_;
    GtkWindow* window_; // owns the bar: a reference from here would keep it forever
    std::int32_t height_;

    GRef<GtkWidget> root_, right_;
    SessionItem session_;
    ClockItem clock_;
    LevelControl volume_;
    LevelControl brightness_;
    DisplayModeItem display_mode_;
    ConnectivityItem connectivity_;
    BatteryItem battery_;
    CloseButton close_;

    double last_factor_ = 1.0;
    std::optional<std::string> current_connector_;
    gint64 last_tick_us_ = 0; // when the previous tick ran (0 before the first one)
    Timeout tick_;
};

// Builds the bar for `window` (Bar::create) and returns its row, to become the window's child.
GtkWidget* build_hud_content(SharedState state, GtkCssProvider* provider, GtkWindow* window,
                             std::int32_t height);

} // namespace quorvane::hud
