/*
 * Builds the bar's row and right group from the items, then refreshes them from the shared state
 * on a repeating timeout. Bar::create hands the Bar to its window, and build_hud_content returns
 * only the row. Each tick takes one BarSnapshot, rescales only when the factor moved, and passes
 * each item its part. follow_output moves the window to the output the display state names, and
 * trace_tick logs how late each tick ran.
 */
#include "quorvane/hud/bar/bar.hpp"

#include "quorvane/hud/gtk/update.hpp"
#include "quorvane/hud/layer_shell.hpp"
#include "quorvane/hud/logging.hpp"
#include "quorvane/hud/style/stylesheet.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

namespace quorvane::hud {

namespace {

// Both spacings are unscaled pixels; rescale turns them into scaled_px values for the current
// factor.
constexpr int kRootSpacing = 16;
constexpr int kRightSpacing = 8;
// trace_tick measures each tick's lateness against this interval.
constexpr std::chrono::milliseconds kRefreshInterval{500};

} // namespace

// Each accessor is called once, so every item refreshed later in the same tick sees the same
// values as the earlier ones.
BarSnapshot BarSnapshot::read(const SharedState& state) {
    return {
        .scale = state.scale_factor(),
        .suspended = state.is_suspended(),
        .session = state.session_state(),
        .connectivity = state.internet_status(),
        .display = state.display_state(),
        .volume = state.volume_info(),
        .brightness = state.brightness_info(),
    };
}

Bar& Bar::create(SharedState state, GtkCssProvider* provider, GtkWindow* window,
                 std::int32_t height) {
    return keep_until_destroyed(
        GTK_WIDGET(window),
        std::unique_ptr<Bar>(new Bar(std::move(state), provider, window, height)));
}

// The items are built in the order they appear (the volume's status query before the
// brightness's); the root and the right group take them in that order.
Bar::Bar(SharedState state, GtkCssProvider* provider, GtkWindow* window, std::int32_t height)
    : state_(std::move(state)), provider_(gref(provider)), window_(window), height_(height),
      root_(gref(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kRootSpacing))),
      right_(gref(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kRightSpacing))), volume_(volume_level()),
      brightness_(brightness_level()), display_mode_(state_), close_(state_, window) {
    GtkBox* root = GTK_BOX(root_.get());
    gtk_widget_set_hexpand(root_.get(), TRUE);
    gtk_widget_add_css_class(root_.get(), "hud-bar");
    gtk_box_append(root, session_.group());
    gtk_box_append(root, session_.banner());

    GtkBox* right = GTK_BOX(right_.get());
    gtk_widget_set_halign(right_.get(), GTK_ALIGN_END);
    for (GtkWidget* item :
         {clock_.widget(), volume_.widget(), brightness_.widget(), display_mode_.widget(),
          connectivity_.widget(), battery_.widget(), close_.widget()}) {
        gtk_box_append(right, item);
    }
    gtk_box_append(root, right_.get());

    // tick_ is declared last, so it is destroyed first, before the items the callback uses.
    // Returning true on every tick means the refresh never ends by itself.
    tick_ = Timeout(kRefreshInterval, [this] {
        refresh_tick();
        return true;
    });
}

Bar::~Bar() = default;

void Bar::refresh_tick() {
    trace_tick();
    close_.release_replaced_prompt();
    const BarSnapshot now = BarSnapshot::read(state_);
    // last_factor_ starts at 1.0, so a first factor of 1.0 rescales nothing. A factor of 1.25
    // differs by 0.25 and rescales once; after that last_factor_ is 1.25 and later ticks skip.
    if (std::fabs(now.scale - last_factor_) > std::numeric_limits<double>::epsilon()) {
        rescale(now.scale);
    }
    clock_.refresh(now.suspended);
    close_.refresh(now.session);
    session_.refresh(now.session);
    connectivity_.refresh(now.suspended, now.connectivity);
    // Until a display state exists, neither the display button nor the output it follows is
    // updated.
    if (now.display) {
        display_mode_.refresh(*now.display);
        follow_output(*now.display);
    }
    battery_.refresh(now.suspended);
    volume_.refresh(level_view(now.volume));
    brightness_.refresh(level_view(now.brightness));
}

// last_factor_ is set only after every item has rescaled.
void Bar::rescale(double factor) {
    apply_scale(provider_.get(), window_, height_, factor);
    update::spacing(GTK_BOX(root_.get()), scaled_px(kRootSpacing, factor));
    update::spacing(GTK_BOX(right_.get()), scaled_px(kRightSpacing, factor));
    session_.rescale(factor);
    clock_.rescale(factor);
    volume_.rescale(factor);
    brightness_.rescale(factor);
    display_mode_.rescale(factor);
    connectivity_.rescale(factor);
    battery_.rescale(factor);
    close_.rescale(factor);
    last_factor_ = factor;
}

// Moves the window to the output the display state names, once that output exists.
void Bar::follow_output(const api::DisplayState& display) {
    const auto target = target_connector(display);
    // Returning when already on the target keeps the window from being hidden and shown on every
    // tick.
    if (!target || current_connector_ == target) {
        return;
    }
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (gdk_display == nullptr) {
        return;
    }
    GListModel* monitors = gdk_display_get_monitors(gdk_display);
    const guint count = g_list_model_get_n_items(monitors);
    for (guint i = 0; i < count; ++i) {
        // adopt takes the reference that g_list_model_get_item returns, so it is released as each
        // iteration ends.
        const auto item =
            GRef<GObject>::adopt(static_cast<GObject*>(g_list_model_get_item(monitors, i)));
        if (!item || !GDK_IS_MONITOR(item.get())) {
            continue;
        }
        const char* connector = gdk_monitor_get_connector(GDK_MONITOR(item.get()));
        if (connector != nullptr && *target == connector) {
            GtkWidget* window = GTK_WIDGET(window_);
            gtk_widget_set_visible(window, FALSE);
            gtk_layer_set_monitor(window_, GDK_MONITOR(item.get()));
            gtk_widget_set_visible(window, TRUE);
            // current_connector_ changes only on a match, so an output that does not exist yet is
            // searched for again on each later tick.
            current_connector_ = target;
            return;
        }
    }
}

// How much later than its 500 ms this tick runs: a main loop that is kept busy shows here.
void Bar::trace_tick() {
    const gint64 now_us = g_get_monotonic_time();
    if (last_tick_us_ != 0) {
        // Ticks 620 ms apart give (620000 − 500000) / 1000 = 120 ms late. A tick that runs early
        // gives a negative value.
        const double late_ms =
            static_cast<double>(now_us - last_tick_us_ - kRefreshInterval.count() * 1000) / 1000.0;
        QLOG_TRACE(log::kApp, "Refresh tick", log::field("late_ms", late_ms));
    }
    last_tick_us_ = now_us;
}

GtkWidget* build_hud_content(SharedState state, GtkCssProvider* provider, GtkWindow* window,
                             std::int32_t height) {
    // The returned row stays valid because the window keeps the Bar that holds it.
    return Bar::create(std::move(state), provider, window, height).root();
}

} // namespace quorvane::hud
