// The rules the bar applies to the shared state, without any widget.

#include "quorvane/hud/items/close_button.hpp"
#include "quorvane/hud/items/confirm_prompt.hpp"
#include "quorvane/hud/items/connectivity.hpp"
#include "quorvane/hud/items/display_mode.hpp"
#include "quorvane/hud/items/level_control.hpp"
#include "quorvane/hud/items/session.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace quorvane::hud {
namespace {

using api::DisplayMode;

// One fixed id shared by every row, so the close-button rows differ only in the kind of state and
// the confirm flag.
util::SessionId some_id() {
    return util::SessionId(
        std::array<std::uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
}

// An active "Chess" session; only the confirm flag varies between calls.
SessionState active(bool confirm) {
    SessionState::Active a{some_id(), util::EntryId("chess"), "Chess", {}, 90, confirm};
    return SessionState{a};
}

// A warned "Chess" session at Warn severity with no message of its own.
SessionState warned(bool confirm) {
    SessionState::Warned w{some_id(),    util::EntryId("chess"),     "Chess", {}, 30,
                           std::nullopt, api::WarningSeverity::Warn, confirm};
    return SessionState{w};
}

// Without a session the button logs out. An active or warned session asks first when its confirm
// flag is set and otherwise stops at once, and an ending session is always stopped.
TEST(ItemRulesTest, CloseButtonDecisionTable) {
    struct Row {
        const char* name;
        SessionState view;
        CloseAction action;
    };
    const std::vector<Row> rows = {
        {"no session", SessionState{SessionState::NoSession{}}, CloseAction::Logout},
        {"active, confirm", active(true), CloseAction::Confirm},
        {"active, no confirm", active(false), CloseAction::StopCurrent},
        {"warned, confirm", warned(true), CloseAction::Confirm},
        {"warned, no confirm", warned(false), CloseAction::StopCurrent},
        {"expiring", SessionState{SessionState::Expiring{some_id(), "Time expired"}},
         CloseAction::StopCurrent},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(close_action_for(row.view), row.action) << row.name;
    }
}

TEST(ItemRulesTest, ConfirmMessageNamesTheActivity) {
    EXPECT_EQ(confirm_message("Chess"), "End Chess? Unsaved progress may be lost.");
    // A label with braces or percent signs is shown as it is, not read as a format.
    EXPECT_EQ(confirm_message("{} 100%"), "End {} 100%? Unsaved progress may be lost.");
}

// The rows fit half of button width minus content width minus chrome, cut toward zero: (40 - 201 -
// 28) / 2 = -94.5 gives -94, and (41 - 10 - 28) / 2 = 1.5 gives 1.
TEST(ItemRulesTest, PopoverOffsetTruncatesTowardZero) {
    struct Row {
        std::int32_t button_w, content_w, chrome, offset;
    };
    const std::vector<Row> rows = {
        {40, 201, 28, -94},  // -94.5 truncated toward zero
        {40, 201, 56, -108}, // factor 2.0 chrome; -108.5
        {40, 10, 28, 1},     // 1
        {41, 10, 28, 1},     // 1.5
        {40, 12, 28, 0},     {0, 0, 0, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(popover_offset(r.button_w, r.content_w, r.chrome), r.offset)
            << r.button_w << " " << r.content_w << " " << r.chrome;
    }
}

TEST(ItemRulesTest, VolumeIconByLevel) {
    struct Row {
        bool muted;
        std::uint8_t percent;
        const char* icon;
    };
    // The rows sit on each side of the 32/33 and 65/66 edges; a mute wins at any level, and 255,
    // past the usual range, still gives the high icon.
    const std::vector<Row> rows = {
        {false, 0, "audio-volume-muted-symbolic"},   {true, 50, "audio-volume-muted-symbolic"},
        {true, 100, "audio-volume-muted-symbolic"},  {false, 1, "audio-volume-low-symbolic"},
        {false, 32, "audio-volume-low-symbolic"},    {false, 33, "audio-volume-medium-symbolic"},
        {false, 65, "audio-volume-medium-symbolic"}, {false, 66, "audio-volume-high-symbolic"},
        {false, 100, "audio-volume-high-symbolic"},  {false, 255, "audio-volume-high-symbolic"},
    };
    for (const auto& r : rows) {
        // int() makes the percent print as a number, since a uint8_t streams as a character.
        EXPECT_STREQ(volume_icon_name(r.muted, r.percent), r.icon)
            << "muted=" << r.muted << " percent=" << int(r.percent);
    }
}

// What a volume record shows: the slider moves only when not muted and allowed, the mute button
// is usable when muting is allowed, the range is the daemon's limits or 0..100; no record
// shows nothing (the control falls back to its placeholder).
TEST(ItemRulesTest, VolumeRecordAsALevel) {
    struct Row {
        const char* name;
        api::VolumeInfo info;
        bool slider_sensitive, button_sensitive;
        double lower, upper;
    };
    // The restrictions list the maximum before the minimum: the locked row's {80, 10, ...} yields
    // the range 10..80.
    const std::vector<Row> rows = {
        {"free",
         {50, false, true, {}, {std::nullopt, std::nullopt, true, true}},
         true,
         true,
         0,
         100},
        {"muted",
         {50, true, true, {}, {std::nullopt, std::nullopt, true, true}},
         false,
         true,
         0,
         100},
        {"locked", {50, false, true, {}, {80, 10, false, false}}, false, false, 10, 80},
        {"unavailable is not consulted",
         {50, false, false, {}, {std::nullopt, std::nullopt, true, true}},
         true,
         true,
         0,
         100},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Wrapping the record in std::optional picks the volume overload of level_view.
        const auto view = level_view(std::optional(r.info));
        ASSERT_TRUE(view.has_value());
        EXPECT_EQ(view->percent, 50);
        EXPECT_STREQ(view->icon, volume_icon_name(r.info.muted, r.info.percent));
        EXPECT_EQ(view->slider_sensitive, r.slider_sensitive);
        EXPECT_EQ(view->button_sensitive, r.button_sensitive);
        EXPECT_EQ(view->lower, r.lower);
        EXPECT_EQ(view->upper, r.upper);
        // The volume button is never a toggle, so no row has an active state.
        EXPECT_EQ(view->button_active, std::nullopt);
    }
    // An empty optional is the absent record, and it gives no view.
    EXPECT_EQ(level_view(std::optional<api::VolumeInfo>()), std::nullopt);
}

// A brightness record shows only when available; the toggle is usable, and brought in line
// with the daemon, only when automatic brightness is available.
TEST(ItemRulesTest, BrightnessRecordAsALevel) {
    struct Row {
        const char* name;
        api::BrightnessInfo info;
        bool shown, slider_sensitive, button_sensitive;
        std::optional<bool> button_active;
        double lower, upper;
    };
    // Brightness limits follow the same maximum-then-minimum order, so {90, 5, true} yields 5..90.
    // Forbidding changes disables only the slider. Missing automatic brightness disables the
    // button and drops its active state, and an unavailable record yields no view at all.
    const std::vector<Row> rows = {
        {"auto on", {40, true, {}, {}, {90, 5, true}, true, true}, true, true, true, true, 5, 90},
        {"auto off",
         {40, true, {}, {}, {std::nullopt, std::nullopt, false}, true, false},
         true,
         false,
         true,
         false,
         0,
         100},
        {"no auto",
         {40, true, {}, {}, {std::nullopt, std::nullopt, true}, false, true},
         true,
         true,
         false,
         std::nullopt,
         0,
         100},
        {"unavailable",
         {40, false, {}, {}, {std::nullopt, std::nullopt, true}, true, true},
         false,
         false,
         false,
         std::nullopt,
         0,
         0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto view = level_view(std::optional(r.info));
        // ASSERT so the unavailable row stops before reading fields of an empty view.
        ASSERT_EQ(view.has_value(), r.shown);
        if (!view) {
            continue;
        }
        EXPECT_EQ(view->percent, 40);
        EXPECT_STREQ(view->icon, "display-brightness-symbolic");
        EXPECT_EQ(view->slider_sensitive, r.slider_sensitive);
        EXPECT_EQ(view->button_sensitive, r.button_sensitive);
        EXPECT_EQ(view->button_active, r.button_active);
        EXPECT_EQ(view->lower, r.lower);
        EXPECT_EQ(view->upper, r.upper);
    }
    EXPECT_EQ(level_view(std::optional<api::BrightnessInfo>()), std::nullopt);
}

TEST(ItemRulesTest, WarningSeverityClasses) {
    EXPECT_STREQ(warning_severity_class(api::WarningSeverity::Info), "warning-info");
    EXPECT_STREQ(warning_severity_class(api::WarningSeverity::Warn), "warning-warn");
    EXPECT_STREQ(warning_severity_class(api::WarningSeverity::Critical), "warning-critical");
}

// An empty list gives only the heading. Each check adds one line with a pass or fail mark, in the
// given order, and names that differ only in case are both kept.
TEST(ItemRulesTest, ConnectivityTooltipListsEveryEntryInOrder) {
    EXPECT_EQ(connectivity_tooltip({}), "Internet connectivity checks:");
    EXPECT_EQ(connectivity_tooltip({{"dns", true}, {"https://a.example", false}, {"DNS", true}}),
              "Internet connectivity checks:\n\u2713 dns\n\u2717 https://a.example\n\u2713 DNS");
}

// The tooltip names the mode a click switches to. It is empty, which hides the button, in
// single-internal mode or without a secondary connector. The bar's target is the primary connector
// in single-internal and mirror mode and the secondary in external-only mode, and it is empty when
// that connector is unknown.
TEST(ItemRulesTest, DisplayButtonAndOutputFollow) {
    struct Row {
        DisplayMode mode;
        std::optional<std::string> primary, secondary;
        std::optional<std::string> tooltip; // none: button hidden
        std::optional<std::string> target;  // none: the bar stays where it is
    };
    const std::vector<Row> rows = {
        {DisplayMode::SingleInternal, "eDP-1", std::nullopt, std::nullopt, "eDP-1"},
        {DisplayMode::SingleInternal, "eDP-1", "HDMI-A-1", std::nullopt, "eDP-1"},
        {DisplayMode::Mirror, "eDP-1", "HDMI-A-1", "Use external display only", "eDP-1"},
        {DisplayMode::Mirror, "eDP-1", std::nullopt, std::nullopt, "eDP-1"},
        {DisplayMode::ExternalOnly, "eDP-1", "HDMI-A-1", "Mirror to external display", "HDMI-A-1"},
        {DisplayMode::ExternalOnly, "eDP-1", std::nullopt, std::nullopt, std::nullopt},
        {DisplayMode::Mirror, std::nullopt, "HDMI-A-1", "Use external display only", std::nullopt},
    };
    for (const auto& r : rows) {
        api::DisplayState d{r.mode, r.primary, r.secondary};
        SCOPED_TRACE(api::to_debug_string(r.mode));
        EXPECT_EQ(display_button_tooltip(d), r.tooltip);
        EXPECT_EQ(target_connector(d), r.target);
    }
}

} // namespace
} // namespace quorvane::hud
