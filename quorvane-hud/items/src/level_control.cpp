/*
 * Builds one level control, a horizontal row of icon button, slider and percentage label, from a
 * LevelDescription that supplies its name, button kind, press action, build-time query and slider
 * worker; volume_level and brightness_level are the two descriptions. level_view turns a daemon
 * record into a LevelView, and refresh applies that view to the widgets. Slider changes travel as
 * whole percents over a channel to the worker, which is started on a detached thread during
 * construction. Two flags link the paths: user_moved_ lets a user's slider change survive one
 * refresh, and toggle_guard_ stops a toggle that refresh flips from calling the press action.
 */
#include "quorvane/hud/items/level_control.hpp"

#include "build.hpp"
#include "quorvane/hud/gtk/update.hpp"
#include "quorvane/hud/logging.hpp"
#include "quorvane/hud/services/brightness.hpp"
#include "quorvane/hud/services/slider_worker.hpp"
#include "quorvane/hud/services/volume.hpp"
#include "quorvane/hud/style/stylesheet.hpp"

#include <fmt/format.h>
#include <string>
#include <system_error>
#include <thread>

namespace quorvane::hud {

namespace {

// Base pixel spacing between the row's children; rescale multiplies it by the scale factor, as it
// does the slider width below.
constexpr int kSpacing = 4;
constexpr int kSliderWidthBase = 100;

// Reduces a status query's result to its percent, or to nullopt when the query returned nothing,
// so initial_level leaves the slider untouched on failure.
template <class Info> std::optional<std::uint8_t> percent_of(const std::optional<Info>& info) {
    return info ? std::optional(info->percent) : std::nullopt;
}

} // namespace

// The volume row stays visible without a record and shows a placeholder instead; its plain button
// ignores the press flag and only toggles mute.
LevelDescription volume_level() {
    return {
        .name = "volume",
        .hidden_without_level = false,
        .toggle = false,
        .icon = "audio-volume-medium-symbolic",
        .tooltip = "Toggle mute",
        .button_class = nullptr,
        .press = [](bool) { return volume::toggle_mute(); },
        .press_failure = "toggle mute",
        .initial_level = [] { return percent_of(volume::get_volume_status()); },
        .worker = volume::volume_worker,
    };
}

// The brightness row is hidden until a record arrives, and its toggle button passes its new active
// state to set_auto_brightness.
LevelDescription brightness_level() {
    return {
        .name = "brightness",
        .hidden_without_level = true,
        .toggle = true,
        .icon = "display-brightness-symbolic",
        .tooltip = "Automatic brightness",
        .button_class = "brightness-toggle",
        .press = [](bool active) { return brightness::set_auto_brightness(active); },
        .press_failure = "set auto brightness",
        .initial_level = [] { return percent_of(brightness::get_brightness_status()); },
        .worker = brightness::brightness_worker,
    };
}

// Muted or zero wins over any level; otherwise 1..32 is low, 33..65 medium, and anything above,
// including values past 100, high. For example 40 gives the medium icon and 66 the high one.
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

// No record gives nullopt, which refresh shows as the placeholder. The slider is insensitive while
// muted even when changes are allowed. Missing limits fall back to 0..100, and limits of 10 and 80
// give a 10..80 range. button_active stays empty because the volume button is not a toggle.
std::optional<LevelView> level_view(const std::optional<api::VolumeInfo>& volume) {
    if (!volume) {
        return std::nullopt;
    }
    const auto& r = volume->restrictions;
    return LevelView{
        .percent = volume->percent,
        .icon = volume_icon_name(volume->muted, volume->percent),
        .slider_sensitive = !volume->muted && r.allow_change,
        .lower = static_cast<double>(r.min_volume.value_or(0)),
        .upper = static_cast<double>(r.max_volume.value_or(100)),
        .button_sensitive = r.allow_mute,
        .button_active = std::nullopt,
    };
}

// A missing or unavailable record gives nullopt, which hides the brightness row. button_active is
// set only when automatic brightness is available; otherwise the button is insensitive and refresh
// leaves the toggle's state alone.
std::optional<LevelView> level_view(const std::optional<api::BrightnessInfo>& brightness) {
    if (!brightness || !brightness->available) {
        return std::nullopt;
    }
    const auto& r = brightness->restrictions;
    return LevelView{
        .percent = brightness->percent,
        .icon = "display-brightness-symbolic",
        .slider_sensitive = r.allow_change,
        .lower = static_cast<double>(r.min_brightness.value_or(0)),
        .upper = static_cast<double>(r.max_brightness.value_or(100)),
        .button_sensitive = brightness->auto_available,
        .button_active =
            brightness->auto_available ? std::optional(brightness->auto_enabled) : std::nullopt,
    };
}

// All widgets are created here, so refresh and rescale may be called at any time after
// construction. Building the slider runs the synchronous initial_level query and starts the worker
// thread. The label starts at "--%" with a width of four characters, room for "100%".
LevelControl::LevelControl(LevelDescription description) : description_(std::move(description)) {
    GtkWidget* box = build::hbox(kSpacing);
    gtk_widget_add_css_class(box, fmt::format("{}-control", description_.name).c_str());
    if (description_.hidden_without_level) {
        gtk_widget_set_visible(box, FALSE);
    }
    box_ = gref(box);
    gtk_box_append(GTK_BOX(box), build_button());
    gtk_box_append(GTK_BOX(box), build_slider());
    GtkWidget* label = build::label("--%", fmt::format("{}-label", description_.name).c_str());
    gtk_label_set_width_chars(GTK_LABEL(label), 4);
    label_ = gref(label);
    gtk_box_append(GTK_BOX(box), label);
}

// Picks a toggle or a plain button from the description. A toggle forwards its new active state on
// "toggled"; a plain button forwards false on "clicked". Either way the press action runs
// synchronously on the GTK thread through on_press.
GtkWidget* LevelControl::build_button() {
    GtkWidget* icon = build::icon(description_.icon);
    if (!description_.toggle) {
        build::preload_icon(icon);
    }
    GtkWidget* button = build::icon_button(
        description_.toggle ? GTK_TYPE_TOGGLE_BUTTON : GTK_TYPE_BUTTON, icon, description_.tooltip);
    gtk_widget_add_css_class(button, "indicator-button");
    if (description_.button_class != nullptr) {
        gtk_widget_add_css_class(button, description_.button_class);
    }
    icon_ = gref(icon);
    button_ = gref(button);
    if (description_.toggle) {
        press_handler_ = Connection::make<void(GtkToggleButton*)>(
            button, "toggled", [this](GtkToggleButton* toggle) {
                if (!toggle_guard_) { // the refresh is bringing it in line with the daemon
                    on_press(gtk_toggle_button_get_active(toggle) != FALSE);
                }
            });
    } else {
        press_handler_ = Connection::make<void(GtkButton*)>(
            button, "clicked", [this](GtkButton*) { on_press(false); });
    }
    return button;
}

// The slider starts on 0..100 with steps of 5 and pages of 10; refresh later narrows the range to
// the record's limits.
GtkWidget* LevelControl::build_slider() {
    GtkWidget* slider = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 5);
    g_object_set(slider, "width-request", kSliderWidthBase, nullptr);
    gtk_scale_set_draw_value(GTK_SCALE(slider), FALSE);
    gtk_range_set_range(GTK_RANGE(slider), 0, 100);
    gtk_range_set_increments(GTK_RANGE(slider), 5, 10);
    gtk_widget_add_css_class(slider, fmt::format("{}-slider", description_.name).c_str());
    slider_ = gref(slider);
    // initial_level queries once, on the constructing thread; nullopt leaves the slider at 0.
    if (auto level = description_.initial_level()) {
        gtk_range_set_value(GTK_RANGE(slider), *level);
    }

    // The sender lives on inside the change-value handler and the receiver goes to the worker, so
    // the worker gets values for as long as that handler exists.
    auto [sender, receiver] = make_slider_channel();
    try {
        // Detached, so construction never waits on the worker; std::thread reports a failure to
        // start as std::system_error, which is caught below.
        std::thread(description_.worker, std::move(receiver)).detach();
    } catch (const std::system_error& e) {
        // The slider still moves; its values go nowhere (the closed channel is ignored).
        QLOG_ERROR(log::kApp, "Failed to start {} worker: {}", description_.name, e.what());
    }
    slider_handler_ = Connection::make<gboolean(GtkRange*, GtkScrollType, double)>(
        slider, "change-value",
        [this, values = std::move(sender)](GtkRange* range, GtkScrollType,
                                           double value) mutable -> gboolean {
            // Marks the change as the user's, so the next follow_level keeps it.
            user_moved_ = true;
            values.send(slider_percent(value)); // a worker that has gone is ignored
            // The slider shows the raw request, which GtkRange clamps to its current range, while
            // slider_percent decides what is sent; returning TRUE keeps GTK's default handler from
            // also applying the value.
            gtk_range_set_value(range, value);
            return TRUE;
        });
    return slider;
}

// A failed press is only logged and nothing is undone, so a toggle keeps the user's state until a
// refresh carrying button_active sets it back.
void LevelControl::on_press(bool active) {
    if (auto result = description_.press(active); !result) {
        QLOG_ERROR(log::kApp, "Failed to {}: {}", description_.press_failure, result.error());
    }
}

// Returns borrowed pointers from the held references; they stay valid while this control lives.
LevelControl::Widgets LevelControl::widgets() const {
    return {box_.get(), button_.get(), icon_.get(), slider_.get(), label_.get()};
}

// The slider follows the daemon's level unless the user moved it since the last tick.
void LevelControl::follow_level(std::uint8_t percent) {
    // Example: the user drags to 70, the next refresh with 42 leaves 70 and clears the flag, and
    // the refresh after that moves the slider to 42.
    if (!user_moved_) {
        update::value(GTK_RANGE(slider_.get()), percent);
    }
    user_moved_ = false;
}

// Without a record the row is either hidden or shows "--%" with the slider disabled, and the icon,
// button and range keep their last values. With a record every widget is brought up to date and
// the box is made visible again.
void LevelControl::refresh(const std::optional<LevelView>& level) {
    if (!level) {
        if (description_.hidden_without_level) {
            update::visible(box_.get(), false);
        } else {
            update::label_text(GTK_LABEL(label_.get()), "--%");
            update::sensitive(slider_.get(), false);
        }
        return;
    }
    update::visible(box_.get(), true);
    update::icon_name(GTK_IMAGE(icon_.get()), level->icon);
    update::label_text(GTK_LABEL(label_.get()), fmt::format("{}%", level->percent));
    follow_level(level->percent);
    update::sensitive(slider_.get(), level->slider_sensitive);
    update::sensitive(button_.get(), level->button_sensitive);
    update::range(GTK_RANGE(slider_.get()), level->lower, level->upper);
    // Acts only for a toggle button and a view that carries an active state. Comparing first
    // avoids a needless "toggled" emission. gtk_toggle_button_set_active emits "toggled"
    // synchronously, so toggle_guard_ is set around it to keep the handler from sending the
    // daemon's own state back as a press.
    if (level->button_active && description_.toggle) {
        GtkToggleButton* toggle = GTK_TOGGLE_BUTTON(button_.get());
        if (static_cast<bool>(gtk_toggle_button_get_active(toggle)) != *level->button_active) {
            toggle_guard_ = true;
            gtk_toggle_button_set_active(toggle, *level->button_active);
            toggle_guard_ = false;
        }
    }
}

// Scales the icon, the spacing and the slider width from their base sizes by the same factor; the
// label is not resized here.
void LevelControl::rescale(double factor) {
    update::pixel_size(GTK_IMAGE(icon_.get()), scaled_px(build::kIconBase, factor));
    update::spacing(GTK_BOX(box_.get()), scaled_px(kSpacing, factor));
    update::width_request(slider_.get(), scaled_px(kSliderWidthBase, factor));
}

} // namespace quorvane::hud
