/*
 * Builds the bar's widget row and keeps it current from the shared state on a 500 ms timer.
 * build_hud_content creates the widgets, connects their controls and hands every widget it later
 * rewrites, as an owned reference, to a heap-allocated Bar. It then gives the Bar to the timeout
 * source, which frees it with free_bar. Each refresh_tick reads the SharedState and pushes
 * session, connectivity, display, battery, volume and brightness values through the update
 * helpers. It rescales sizes and rebuilds the confirmation prompt when the scale factor changes.
 * The volume and brightness sliders send values to workers on detached threads through channels.
 * Per-slider flags shared with their handlers stop a tick from overwriting a level the user has
 * just dragged to.
 */
#include "quorvane/hud/app/content.hpp"

#include "quorvane/hud/app/confirm_prompt.hpp"
#include "quorvane/hud/app/gobject_ref.hpp"
#include "quorvane/hud/app/widget_update.hpp"
#include "quorvane/hud/components/actions.hpp"
#include "quorvane/hud/components/battery.hpp"
#include "quorvane/hud/components/brightness.hpp"
#include "quorvane/hud/components/controls.hpp"
#include "quorvane/hud/components/display_mode_button.hpp"
#include "quorvane/hud/components/stylesheet.hpp"
#include "quorvane/hud/components/time_display.hpp"
#include "quorvane/hud/components/volume.hpp"
#include "quorvane/hud/layer_shell.hpp"
#include "quorvane/hud/logging.hpp"
#include "quorvane/util/time.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

namespace quorvane::hud {

namespace {

// Icon pixel size at scale factor 1. rescale multiplies it with scaled_px.
constexpr int kIconBase = 20;
constexpr int kSliderWidthBase = 100;
// Period of the refresh timer; trace_tick also measures lateness against it.
constexpr int kRefreshMs = 500;

// Everything the refresh owns: the state handle, the window and provider for rescaling, the
// widgets it rewrites and its own bookkeeping.
struct Bar {
    SharedState state;
    GRef<GtkCssProvider> provider;
    GRef<GtkWindow> window;
    // The bar height handed to apply_scale on each rescale.
    std::int32_t height = 0;

    // These references keep the widgets alive for as long as the Bar lives, independently of the
    // window's widget tree.
    GRef<GtkWidget> root, left, banner, right, clock_box, volume_box, brightness_box, network,
        battery_box;
    GRef<GtkWidget> app_name, time_display, banner_icon, warning_text, clock_label;
    GRef<GtkWidget> mute_button, mute_icon, volume_slider, volume_label;
    GRef<GtkWidget> toggle, toggle_icon, brightness_slider, brightness_label;
    GRef<GtkWidget> display_button, display_icon, network_icon, battery_icon, battery_label;
    GRef<GtkWidget> close_button, close_icon;

    // Shared with the slider's handler through connect_slider. follow_level reads it and then
    // clears it on every tick.
    std::shared_ptr<bool> volume_moved = std::make_shared<bool>(false);
    std::shared_ptr<bool> brightness_moved = std::make_shared<bool>(false);
    // Handed to connect_brightness_toggle. refresh_brightness raises it only for the duration of
    // its own set_active call on the toggle.
    std::shared_ptr<bool> toggle_guard = std::make_shared<bool>(false);
    // The same holder is given to the close button's handler, so a prompt replaced by rescale is
    // also the one the next click opens.
    PromptHolder prompt;
    // The popover of the prompt replaced at the last rescale, unparented at the next tick.
    GRef<GtkWidget> retired_popover;

    // Starts at 1.0 to match the base sizes and the prompt built at factor 1.0. A first tick at
    // any other factor therefore rescales.
    double last_factor = 1.0;
    // Set only after the window has actually moved to a matching monitor.
    std::optional<std::string> current_connector;
    // The last value handed to the remaining-time widget (outer none: never set).
    std::optional<std::optional<std::uint64_t>> shown_remaining;
    // When the previous tick ran (monotonic microseconds; 0 before the first one).
    gint64 last_tick_us = 0;
};

GtkWidget* hbox(int spacing) {
    return gtk_box_new(GTK_ORIENTATION_HORIZONTAL, spacing);
}

GtkWidget* icon(const char* name) {
    GtkWidget* image = gtk_image_new_from_icon_name(name);
    gtk_image_set_pixel_size(GTK_IMAGE(image), kIconBase);
    return image;
}

// Starts loading an image's icon on the toolkit's worker threads at once, looked up the way the
// image itself will look it up (themed icon, pixel size, scale, direction), so that the icon
// theme's cache already holds it when the first frame is drawn instead of that frame waiting
// for the icon to be rendered.
void preload_icon(GtkWidget* image) {
    GtkImage* img = GTK_IMAGE(image);
    if (gtk_image_get_storage_type(img) != GTK_IMAGE_ICON_NAME) {
        return;
    }
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(image));
    GIcon* themed = g_themed_icon_new(gtk_image_get_icon_name(img));
    GtkIconPaintable* paintable = gtk_icon_theme_lookup_by_gicon(
        theme, themed, gtk_image_get_pixel_size(img), gtk_widget_get_scale_factor(image),
        gtk_widget_get_direction(image), GTK_ICON_LOOKUP_PRELOAD);
    g_object_unref(themed);
    if (paintable != nullptr) {
        g_object_unref(paintable);
    }
}

GtkWidget* label(const char* text, const char* css_class) {
    GtkWidget* l = gtk_label_new(text);
    if (css_class != nullptr) {
        gtk_widget_add_css_class(l, css_class);
    }
    return l;
}

// Takes the button type as a GType, so the same helper builds the plain buttons and the brightness
// toggle. Each is frameless with the given child and tooltip.
GtkWidget* icon_button(GType type, GtkWidget* image, const char* tooltip) {
    return GTK_WIDGET(
        g_object_new(type, "child", image, "has-frame", FALSE, "tooltip-text", tooltip, nullptr));
}

GtkWidget* slider(const char* css_class) {
    // The range is 0–100 with a step of 5 and a page of 10. The refresh later narrows the range to
    // the daemon's restrictions.
    GtkWidget* s = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 5);
    g_object_set(s, "width-request", kSliderWidthBase, nullptr);
    gtk_scale_set_draw_value(GTK_SCALE(s), FALSE);
    gtk_range_set_range(GTK_RANGE(s), 0, 100);
    gtk_range_set_increments(GTK_RANGE(s), 5, 10);
    gtk_widget_add_css_class(s, css_class);
    return s;
}

// Pushes a value only when it differs from the last one pushed. The outer optional being empty
// forces the first call through, even for "no time". For example, 90 then 90 sets the widget once.
void set_remaining(Bar& bar, std::optional<std::uint64_t> remaining) {
    if (!bar.shown_remaining || *bar.shown_remaining != remaining) {
        TimeDisplay::set_remaining(bar.time_display.get(), remaining);
        bar.shown_remaining = remaining;
    }
}

// Whole seconds left now of `remaining` counted at `since`, never below 0.
std::uint64_t seconds_left(std::uint64_t remaining, std::chrono::steady_clock::time_point since) {
    // Elapsed time is truncated to whole seconds: 2.9 s counts as 2. For example, remaining 120
    // counted 30 s ago gives 90, and 150 s ago gives 0 rather than wrapping around.
    auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since)
            .count();
    if (elapsed <= 0) {
        return remaining;
    }
    auto e = static_cast<std::uint64_t>(elapsed);
    return e >= remaining ? 0 : remaining - e;
}

// Runs at the start of each tick. The popover retired by an earlier rescale has therefore been
// closed for at least one full tick before it is unparented.
void drop_retired_popover(Bar& bar) {
    if (bar.retired_popover) {
        gtk_widget_unparent(bar.retired_popover.get());
        bar.retired_popover = {};
    }
}

// Called only when the factor changed. Icons, box spacings and slider widths are all recomputed
// from their base sizes, so repeated rescales do not compound.
void rescale(Bar& bar, double factor) {
    apply_scale(bar.provider.get(), bar.window.get(), bar.height, factor);
    int icon_size = scaled_px(kIconBase, factor);
    for (GtkWidget* image :
         {bar.banner_icon.get(), bar.battery_icon.get(), bar.mute_icon.get(), bar.toggle_icon.get(),
          bar.close_icon.get(), bar.network_icon.get(), bar.display_icon.get()}) {
        update::pixel_size(GTK_IMAGE(image), icon_size);
    }
    TimeDisplay::set_icon_size(bar.time_display.get(), icon_size);
    // These bases must match the hbox spacings used in build_hud_content. Otherwise the first
    // rescale would change a box's spacing even at the same factor.
    const std::array<std::pair<GtkWidget*, int>, 9> spacings = {{
        {bar.root.get(), 16},
        {bar.left.get(), 12},
        {bar.banner.get(), 8},
        {bar.right.get(), 8},
        {bar.clock_box.get(), 4},
        {bar.volume_box.get(), 4},
        {bar.brightness_box.get(), 4},
        {bar.network.get(), 4},
        {bar.battery_box.get(), 4},
    }};
    for (const auto& [box, base] : spacings) {
        update::spacing(GTK_BOX(box), scaled_px(base, factor));
    }
    int slider_width = scaled_px(kSliderWidthBase, factor);
    update::width_request(bar.volume_slider.get(), slider_width);
    update::width_request(bar.brightness_slider.get(), slider_width);

    // The prompt's spacings follow the factor too: build a new one in place of the old. The old
    // one is closed now and unparented at the next tick: GTK still holds a popover that was open
    // for a few frames after it closes, and never lets go of one unparented before then.
    gtk_popover_popdown(GTK_POPOVER(bar.prompt->popover.get()));
    // Copying the GRef takes another reference. The old popover stays alive after the holder below
    // is overwritten, until drop_retired_popover unparents it.
    bar.retired_popover = bar.prompt->popover;
    *bar.prompt = build_confirm_prompt(bar.close_button.get(), bar.window.get(), factor);
    bar.last_factor = factor;
}

// Updates the close button and the session widgets from one read of the session state, so all of
// them reflect the same state.
void refresh_session(Bar& bar) {
    SessionState view = bar.state.session_state();
    bool no_session = std::holds_alternative<SessionState::NoSession>(view.value);
    update::button_icon(GTK_BUTTON(bar.close_button.get()),
                        no_session ? "system-log-out-symbolic" : "window-close-symbolic");
    update::tooltip(bar.close_button.get(), no_session ? "Log out" : "End session");
    // In these two states close_action_for never returns Confirm. An open prompt would then offer
    // to end something the button no longer confirms.
    if (no_session || std::holds_alternative<SessionState::Expiring>(view.value)) {
        // A hidden popover is left alone: popping it down again would change nothing.
        if (gtk_widget_get_visible(bar.prompt->popover.get())) {
            gtk_popover_popdown(GTK_POPOVER(bar.prompt->popover.get()));
        }
    }
    GtkLabel* app_name = GTK_LABEL(bar.app_name.get());
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, SessionState::NoSession>) {
                update::label_text(app_name, "No session");
                set_remaining(bar, std::nullopt);
                update::visible(bar.banner.get(), false);
            } else if constexpr (std::is_same_v<V, SessionState::Active>) {
                update::label_text(app_name, v.label);
                // An Active session's remaining time is optional. When present it counts down from
                // `since` between daemon updates; when absent the time widget is cleared.
                set_remaining(bar, v.remaining ? std::optional(seconds_left(*v.remaining, v.since))
                                               : std::nullopt);
                update::visible(bar.banner.get(), false);
            } else if constexpr (std::is_same_v<V, SessionState::Warned>) {
                update::label_text(app_name, v.label);
                std::uint64_t current = seconds_left(v.remaining, v.since);
                set_remaining(bar, current);
                // A message from the daemon takes precedence. Otherwise the text uses the
                // counted-down seconds: 45 left gives "Only 45 seconds remaining!".
                update::label_text(GTK_LABEL(bar.warning_text.get()),
                                   v.message ? *v.message
                                             : fmt::format("Only {} seconds remaining!", current));
                // Exactly one severity class ends up set on the banner; the other two are removed.
                for (auto severity : {api::WarningSeverity::Info, api::WarningSeverity::Warn,
                                      api::WarningSeverity::Critical}) {
                    update::css_class(bar.banner.get(), warning_severity_class(severity),
                                      severity == v.severity);
                }
                update::visible(bar.banner.get(), true);
            } else {
                update::label_text(app_name, "Session ending...");
                update::label_text(GTK_LABEL(bar.warning_text.get()), v.reason);
                update::visible(bar.banner.get(), true);
            }
        },
        view.value);
}

// While suspended, the indicator shows a neutral "checking" state with neither class. With no
// checks configured it is hidden. Otherwise it is online only if every entry is available: one
// failing check out of two shows offline.
void refresh_connectivity(Bar& bar, bool suspended) {
    auto list = bar.state.internet_status();
    GtkWidget* network = bar.network.get();
    if (suspended) {
        update::visible(network, true);
        update::css_class(network, "network-online", false);
        update::css_class(network, "network-offline", false);
        update::icon_name(GTK_IMAGE(bar.network_icon.get()), "content-loading-symbolic");
        update::tooltip(network, "Checking connectivity\u2026");
        return;
    }
    if (list.empty()) {
        update::visible(network, false);
        return;
    }
    update::visible(network, true);
    bool online = true;
    for (const auto& entry : list) {
        online = online && entry.available;
    }
    update::css_class(network, "network-online", online);
    update::css_class(network, "network-offline", !online);
    update::icon_name(GTK_IMAGE(bar.network_icon.get()),
                      online ? "network-transmit-receive-symbolic" : "network-offline-symbolic");
    update::tooltip(network, connectivity_tooltip(list));
}

// Moves the bar's window to the monitor whose connector matches the display state's target.
void follow_output(Bar& bar, const api::DisplayState& display) {
    auto target = target_connector(display);
    // Nothing happens when there is no target or the bar is already there. An unmatched target is
    // retried on every tick, because current_connector changes only on success.
    if (!target || bar.current_connector == target) {
        return;
    }
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (gdk_display == nullptr) {
        return;
    }
    GListModel* monitors = gdk_display_get_monitors(gdk_display);
    guint count = g_list_model_get_n_items(monitors);
    for (guint i = 0; i < count; ++i) {
        // g_list_model_get_item returns a new reference. It is released below on every path,
        // including the one that returns after a match.
        auto* item = static_cast<GObject*>(g_list_model_get_item(monitors, i));
        if (item == nullptr) {
            continue;
        }
        bool chosen = false;
        if (GDK_IS_MONITOR(item)) {
            const char* connector = gdk_monitor_get_connector(GDK_MONITOR(item));
            if (connector != nullptr && *target == connector) {
                GtkWidget* window = GTK_WIDGET(bar.window.get());
                // The window is hidden around the monitor change and shown again, so it is mapped
                // anew on the chosen output.
                gtk_widget_set_visible(window, FALSE);
                gtk_layer_set_monitor(bar.window.get(), GDK_MONITOR(item));
                gtk_widget_set_visible(window, TRUE);
                bar.current_connector = target;
                chosen = true;
            }
        }
        g_object_unref(item);
        if (chosen) {
            return;
        }
    }
}

void refresh_display(Bar& bar) {
    auto display = bar.state.display_state();
    // Without a display state, the button keeps whatever visibility and tooltip it last had, and
    // the window stays where it is.
    if (!display) {
        return;
    }
    auto tooltip = display_button_tooltip(*display);
    if (tooltip) {
        update::tooltip(bar.display_button.get(), *tooltip);
    }
    // The button is shown exactly when there is a mode to switch to.
    update::visible(bar.display_button.get(), tooltip.has_value());
    follow_output(bar, *display);
}

// While suspended, a placeholder is shown instead of a battery read. Otherwise the box is visible
// only when a reading exists, and a failed read hides it.
void refresh_battery(Bar& bar, bool suspended) {
    if (suspended) {
        update::visible(bar.battery_box.get(), true);
        update::icon_name(GTK_IMAGE(bar.battery_icon.get()), "battery-missing-symbolic");
        update::label_text(GTK_LABEL(bar.battery_label.get()), "--%");
        return;
    }
    auto reading = BatteryStatus::read();
    update::visible(bar.battery_box.get(), reading.has_value());
    if (reading) {
        update::icon_name(GTK_IMAGE(bar.battery_icon.get()), reading->icon_name());
        update::label_text(GTK_LABEL(bar.battery_label.get()),
                           fmt::format("{}%", reading->percent));
    }
}

// The slider follows the daemon's level unless the user moved it since the last tick.
void follow_level(GtkWidget* slider, bool& user_moved, std::uint8_t percent) {
    if (!user_moved) {
        update::value(GTK_RANGE(slider), percent);
    }
    // The flag is cleared every tick. A drag therefore holds off the daemon's value for one tick
    // only, and the next tick follows the daemon again.
    user_moved = false;
}

// Without volume info, only the label and the slider change. The icon and the mute button keep
// their last state.
void refresh_volume(Bar& bar) {
    auto volume = bar.state.volume_info();
    if (!volume) {
        update::label_text(GTK_LABEL(bar.volume_label.get()), "--%");
        update::sensitive(bar.volume_slider.get(), false);
        return;
    }
    update::icon_name(GTK_IMAGE(bar.mute_icon.get()),
                      volume_icon_name(volume->muted, volume->percent));
    update::label_text(GTK_LABEL(bar.volume_label.get()), fmt::format("{}%", volume->percent));
    follow_level(bar.volume_slider.get(), *bar.volume_moved, volume->percent);
    // A muted output keeps its slider disabled even when changes are allowed.
    update::sensitive(bar.volume_slider.get(), !volume->muted && volume->restrictions.allow_change);
    update::sensitive(bar.mute_button.get(), volume->restrictions.allow_mute);
    // Missing bounds default to the full 0–100 range.
    update::range(GTK_RANGE(bar.volume_slider.get()), volume->restrictions.min_volume.value_or(0),
                  volume->restrictions.max_volume.value_or(100));
}

void refresh_brightness(Bar& bar) {
    auto brightness = bar.state.brightness_info();
    // Brightness is shown only when info exists and reports itself available. The box stays hidden
    // otherwise, as it starts.
    if (!brightness || !brightness->available) {
        update::visible(bar.brightness_box.get(), false);
        return;
    }
    update::visible(bar.brightness_box.get(), true);
    update::icon_name(GTK_IMAGE(bar.toggle_icon.get()), "display-brightness-symbolic");
    update::label_text(GTK_LABEL(bar.brightness_label.get()),
                       fmt::format("{}%", brightness->percent));
    follow_level(bar.brightness_slider.get(), *bar.brightness_moved, brightness->percent);
    update::sensitive(bar.brightness_slider.get(), brightness->restrictions.allow_change);
    update::range(GTK_RANGE(bar.brightness_slider.get()),
                  brightness->restrictions.min_brightness.value_or(0),
                  brightness->restrictions.max_brightness.value_or(100));
    update::sensitive(bar.toggle.get(), brightness->auto_available);
    GtkToggleButton* toggle = GTK_TOGGLE_BUTTON(bar.toggle.get());
    // The toggle is written only when it disagrees with the daemon, and only while automatic
    // brightness exists at all.
    if (brightness->auto_available &&
        static_cast<bool>(gtk_toggle_button_get_active(toggle)) != brightness->auto_enabled) {
        *bar.toggle_guard = true;
        gtk_toggle_button_set_active(toggle, brightness->auto_enabled);
        *bar.toggle_guard = false;
    }
}

// How much later than its 500 ms this tick runs: a main loop that is kept busy shows here.
void trace_tick(Bar& bar) {
    gint64 now_us = g_get_monotonic_time();
    if (bar.last_tick_us != 0) {
        // For example, ticks 620 ms apart give (620000 − 500 × 1000) / 1000 = 120 ms late. The
        // first tick only records its time.
        double late_ms =
            static_cast<double>(now_us - bar.last_tick_us - kRefreshMs * 1000) / 1000.0;
        QLOG_TRACE(log::kApp, "Refresh tick", log::field("late_ms", late_ms));
    }
    bar.last_tick_us = now_us;
}

// The retired popover is dropped before any rescale, which may retire a new one. Each retired
// popover therefore waits one full tick before it is unparented.
gboolean refresh_tick(gpointer data) {
    Bar& bar = *static_cast<Bar*>(data);
    trace_tick(bar);
    drop_retired_popover(bar);

    double factor = bar.state.scale_factor();
    // Any change beyond rounding noise, such as 1.0 to 1.25, triggers a rescale.
    if (std::fabs(factor - bar.last_factor) > std::numeric_limits<double>::epsilon()) {
        rescale(bar, factor);
    }

    bool suspended = bar.state.is_suspended();
    update::label_text(GTK_LABEL(bar.clock_label.get()),
                       suspended ? std::string("--:--") : util::format_clock_time(util::now()));

    refresh_session(bar);
    refresh_connectivity(bar, suspended);
    refresh_display(bar);
    refresh_battery(bar, suspended);
    refresh_volume(bar);
    refresh_brightness(bar);
    // The source keeps running until it is removed; its destroy notify then deletes the Bar.
    return G_SOURCE_CONTINUE;
}

// Creates the slider's channel, starts its worker on a detached thread and connects the
// slider's "change-value" handler with the sending end.
void connect_slider_with_worker(GtkRange* slider, void (*worker)(SliderReceiver),
                                std::shared_ptr<bool> user_moved, const char* what) {
    auto [sender, receiver] = make_slider_channel();
    try {
        // The worker owns the receiving end for its whole run. The thread is detached, so nothing
        // joins it.
        std::thread(worker, std::move(receiver)).detach();
    } catch (const std::system_error& e) {
        // The slider still moves; its values go nowhere (the closed channel is ignored).
        QLOG_ERROR(log::kApp, "Failed to start {} worker: {}", what, e.what());
    }
    // The slider is connected even when the worker failed to start.
    connect_slider(slider, std::move(sender), std::move(user_moved));
}

// Destroy notify of the refresh source. Deleting the Bar drops every widget, window and provider
// reference it holds.
void free_bar(gpointer data) {
    delete static_cast<Bar*>(data);
}

} // namespace

// Thresholds: 0 or muted gives muted, 1–32 low, 33–65 medium and 66–100 high. For example, 32 is
// low and 33 is medium.
const char* volume_icon_name(bool muted, std::uint8_t percent) {
    if (muted || percent == 0) {
        return "audio-volume-muted-symbolic";
    }
    if (percent <= 32) {
        return "audio-volume-low-symbolic";
    }
    if (percent <= 65) {
        return "audio-volume-medium-symbolic";
    }
    return "audio-volume-high-symbolic";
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
    // Reached only for a value outside the three named severities.
    return "warning-warn";
}

// Builds one line per check under a heading, with a check mark for available and a cross for
// unavailable. An empty list yields only the heading, but refresh_connectivity hides the indicator
// before asking for it in that case.
std::string connectivity_tooltip(const std::vector<api::InternetStatusView>& list) {
    std::string text = "Internet connectivity checks:";
    for (const auto& entry : list) {
        text += '\n';
        text += entry.available ? "\u2713 " : "\u2717 ";
        text += entry.target;
    }
    return text;
}

std::optional<std::string> target_connector(const api::DisplayState& display) {
    // The external output is chosen only in ExternalOnly mode. Every other mode follows the
    // primary output, which may itself be absent.
    return display.mode == api::DisplayMode::ExternalOnly ? display.secondary : display.primary;
}

std::optional<std::string> display_button_tooltip(const api::DisplayState& display) {
    // Without a second output there is nothing to switch between. The same holds in SingleInternal
    // mode.
    if (!display.secondary) {
        return std::nullopt;
    }
    switch (display.mode) {
    case api::DisplayMode::SingleInternal:
        return std::nullopt;
    case api::DisplayMode::Mirror:
        return "Use external display only";
    case api::DisplayMode::ExternalOnly:
        return "Mirror to external display";
    }
    return std::nullopt;
}

// The Bar is filled in while the widgets are built. State is moved into it last, because the
// display-mode and close-button connections take their own copies of it earlier.
GtkWidget* build_hud_content(SharedState state, GtkCssProvider* provider, GtkWindow* window,
                             std::int32_t height) {
    auto bar = std::make_unique<Bar>();
    bar->provider = gref(provider);
    bar->window = gref(window);
    bar->height = height;

    GtkWidget* root = hbox(16);
    gtk_widget_set_hexpand(root, TRUE);
    gtk_widget_add_css_class(root, "hud-bar");

    // Left group: the session's label and its remaining time.
    GtkWidget* left = hbox(12);
    gtk_widget_set_hexpand(left, TRUE);
    gtk_widget_set_halign(left, GTK_ALIGN_START);
    // The session's label and the warning text are the bar's only texts of any length: on a row
    // too narrow for them they are shortened at their end, before anything else gives way.
    GtkWidget* app_name = label("No session", "app-name");
    gtk_label_set_ellipsize(GTK_LABEL(app_name), PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(left), app_name);
    GtkWidget* time_display = TimeDisplay::create();
    // The time widget's first child is preloaded only when it is an image.
    if (GtkWidget* clock_icon = gtk_widget_get_first_child(time_display);
        clock_icon != nullptr && GTK_IS_IMAGE(clock_icon)) {
        preload_icon(clock_icon);
    }
    gtk_box_append(GTK_BOX(left), time_display);
    gtk_box_append(GTK_BOX(root), left);

    // Warning banner, hidden until a warning arrives.
    GtkWidget* banner = hbox(8);
    gtk_widget_set_halign(banner, GTK_ALIGN_CENTER);
    gtk_widget_set_visible(banner, FALSE);
    GtkWidget* banner_icon = icon("dialog-warning-symbolic");
    gtk_box_append(GTK_BOX(banner), banner_icon);
    GtkWidget* warning_text = label("Time running out!", "warning-text");
    gtk_label_set_ellipsize(GTK_LABEL(warning_text), PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(banner), warning_text);
    gtk_widget_add_css_class(banner, "warning-banner");
    gtk_box_append(GTK_BOX(root), banner);

    // Right group: indicators and controls.
    GtkWidget* right = hbox(8);
    gtk_widget_set_halign(right, GTK_ALIGN_END);

    GtkWidget* clock_box = hbox(4);
    GtkWidget* clock_label = label("--:--", "clock-label");
    gtk_box_append(GTK_BOX(clock_box), clock_label);
    gtk_box_append(GTK_BOX(right), clock_box);

    GtkWidget* volume_box = hbox(4);
    gtk_widget_add_css_class(volume_box, "volume-control");
    GtkWidget* mute_icon = icon("audio-volume-medium-symbolic");
    preload_icon(mute_icon);
    GtkWidget* mute_button = icon_button(GTK_TYPE_BUTTON, mute_icon, "Toggle mute");
    gtk_widget_add_css_class(mute_button, "indicator-button");
    connect_mute_button(GTK_BUTTON(mute_button));
    gtk_box_append(GTK_BOX(volume_box), mute_button);
    GtkWidget* volume_slider = slider("volume-slider");
    // The slider starts at the level read directly at build time, so it is not at zero until the
    // first tick.
    if (auto volume = volume::get_volume_status()) {
        gtk_range_set_value(GTK_RANGE(volume_slider), volume->percent);
    }
    connect_slider_with_worker(GTK_RANGE(volume_slider), volume::volume_worker, bar->volume_moved,
                               "volume");
    gtk_box_append(GTK_BOX(volume_box), volume_slider);
    GtkWidget* volume_label = label("--%", "volume-label");
    gtk_label_set_width_chars(GTK_LABEL(volume_label), 4);
    gtk_box_append(GTK_BOX(volume_box), volume_label);
    gtk_box_append(GTK_BOX(right), volume_box);

    GtkWidget* brightness_box = hbox(4);
    gtk_widget_add_css_class(brightness_box, "brightness-control");
    // Hidden until refresh_brightness finds brightness available.
    gtk_widget_set_visible(brightness_box, FALSE);
    GtkWidget* toggle_icon = icon("display-brightness-symbolic");
    GtkWidget* toggle = icon_button(GTK_TYPE_TOGGLE_BUTTON, toggle_icon, "Automatic brightness");
    gtk_widget_add_css_class(toggle, "indicator-button");
    gtk_widget_add_css_class(toggle, "brightness-toggle");
    connect_brightness_toggle(GTK_TOGGLE_BUTTON(toggle), bar->toggle_guard);
    gtk_box_append(GTK_BOX(brightness_box), toggle);
    GtkWidget* brightness_slider = slider("brightness-slider");
    if (auto brightness = brightness::get_brightness_status()) {
        gtk_range_set_value(GTK_RANGE(brightness_slider), brightness->percent);
    }
    connect_slider_with_worker(GTK_RANGE(brightness_slider), brightness::brightness_worker,
                               bar->brightness_moved, "brightness");
    gtk_box_append(GTK_BOX(brightness_box), brightness_slider);
    GtkWidget* brightness_label = label("--%", "brightness-label");
    gtk_label_set_width_chars(GTK_LABEL(brightness_label), 4);
    gtk_box_append(GTK_BOX(brightness_box), brightness_label);
    gtk_box_append(GTK_BOX(right), brightness_box);

    GtkWidget* display_icon = icon("preferences-desktop-display-symbolic");
    GtkWidget* display_button =
        icon_button(GTK_TYPE_BUTTON, display_icon, "Toggle external display mode");
    gtk_widget_add_css_class(display_button, "indicator-button");
    // Hidden until refresh_display finds a mode to switch to.
    gtk_widget_set_visible(display_button, FALSE);
    connect_display_mode_button(GTK_BUTTON(display_button), state);
    gtk_box_append(GTK_BOX(right), display_button);

    GtkWidget* network = hbox(4);
    gtk_widget_add_css_class(network, "network-indicator");
    // Hidden until refresh_connectivity finds checks to show or the bar is suspended.
    gtk_widget_set_visible(network, FALSE);
    GtkWidget* network_icon = icon("network-offline-symbolic");
    gtk_box_append(GTK_BOX(network), network_icon);
    gtk_box_append(GTK_BOX(right), network);

    GtkWidget* battery_box = hbox(4);
    GtkWidget* battery_icon = icon("battery-good-symbolic");
    preload_icon(battery_icon);
    gtk_box_append(GTK_BOX(battery_box), battery_icon);
    GtkWidget* battery_label = label("--%", "battery-label");
    gtk_box_append(GTK_BOX(battery_box), battery_label);
    gtk_box_append(GTK_BOX(right), battery_box);

    GtkWidget* close_icon = icon("system-log-out-symbolic");
    preload_icon(close_icon);
    GtkWidget* close_button = icon_button(GTK_TYPE_BUTTON, close_icon, "Log out");
    gtk_widget_add_css_class(close_button, "close-button");
    // Built at factor 1.0 to match last_factor. A different factor is applied by the first tick's
    // rescale.
    bar->prompt = std::make_shared<ConfirmPrompt>(build_confirm_prompt(close_button, window, 1.0));
    connect_close_button(GTK_BUTTON(close_button), state, bar->prompt, window);
    gtk_box_append(GTK_BOX(right), close_button);
    gtk_box_append(GTK_BOX(root), right);

    bar->root = gref(root);
    bar->left = gref(left);
    bar->banner = gref(banner);
    bar->right = gref(right);
    bar->clock_box = gref(clock_box);
    bar->volume_box = gref(volume_box);
    bar->brightness_box = gref(brightness_box);
    bar->network = gref(network);
    bar->battery_box = gref(battery_box);
    bar->app_name = gref(app_name);
    bar->time_display = gref(time_display);
    bar->banner_icon = gref(banner_icon);
    bar->warning_text = gref(warning_text);
    bar->clock_label = gref(clock_label);
    bar->mute_button = gref(mute_button);
    bar->mute_icon = gref(mute_icon);
    bar->volume_slider = gref(volume_slider);
    bar->volume_label = gref(volume_label);
    bar->toggle = gref(toggle);
    bar->toggle_icon = gref(toggle_icon);
    bar->brightness_slider = gref(brightness_slider);
    bar->brightness_label = gref(brightness_label);
    bar->display_button = gref(display_button);
    bar->display_icon = gref(display_icon);
    bar->network_icon = gref(network_icon);
    bar->battery_icon = gref(battery_icon);
    bar->battery_label = gref(battery_label);
    bar->close_button = gref(close_button);
    bar->close_icon = gref(close_icon);
    bar->state = std::move(state);

    // Ownership of the Bar passes to the timeout source here; free_bar releases it when the source
    // is destroyed.
    g_timeout_add_full(G_PRIORITY_DEFAULT, kRefreshMs, refresh_tick, bar.release(), free_bar);
    return root;
}

} // namespace quorvane::hud
