// The items on their own, on real GTK widgets inside the headless compositor: what the user
// sees for what an item is handed, and what its handlers send to a fake daemon.
#include "quorvane/hud/harness/harness.hpp"
#include "quorvane/hud/items/battery.hpp"
#include "quorvane/hud/items/display_mode.hpp"
#include "quorvane/hud/items/level_control.hpp"
#include "quorvane/hud/items/time_display.hpp"
#include "quorvane/hud/services/command_result.hpp"
#include "quorvane/hud/testing/log_capture.hpp"
#include "quorvane/testing/fake_daemon.hpp"
#include "quorvane/testing/wire.hpp"

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace quorvane;
using namespace quorvane::hud;
using namespace std::chrono_literals;
using quorvane::testing::FakeDaemon;
using quorvane::testing::Json;
using quorvane::testing::Reply;
namespace wire = quorvane::testing::wire;
using Clock = std::chrono::steady_clock;

namespace {

// Holds a sunk reference to a new widget and drops it at the end of the scope.
template <class T = GtkWidget> class Owned {
public:
    // g_object_ref_sink turns a new widget's floating reference into one this holder owns, so the
    // destructor's unref frees a widget that was never given a parent.
    explicit Owned(gpointer widget) : widget_(static_cast<T*>(g_object_ref_sink(widget))) {}
    ~Owned() {
        if (widget_ != nullptr) {
            g_object_unref(widget_);
        }
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* get() const { return widget_; }
    // Drops the reference early and nulls the pointer so the destructor does not release it again.
    void reset() {
        g_object_unref(widget_);
        widget_ = nullptr;
    }

private:
    T* widget_;
};

// Lists the classes in the order GTK reports them; the NULL-terminated array is the caller's and
// is freed with g_strfreev.
std::vector<std::string> css_classes(GtkWidget* widget) {
    std::vector<std::string> out;
    char** classes = gtk_widget_get_css_classes(widget);
    for (char** c = classes; *c != nullptr; ++c) {
        out.emplace_back(*c);
    }
    g_strfreev(classes);
    return out;
}

// The box itself never carries the label's classes (GTK gives it "horizontal" on its own).
bool has_time_class(GtkWidget* widget) {
    for (const char* c : {"time-display", "time-warning", "time-critical"}) {
        if (gtk_widget_has_css_class(widget, c)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Checks the registration and the built children: a horizontal box with spacing 4 and exactly two
// children, the 20-pixel clock icon and then the label. It also checks that there is no remaining
// time at first and that set_icon_size changes the icon.
TEST(TimeDisplayWidget, IsARegisteredBoxWithIconAndLabel) {
    Owned display(TimeDisplay::create());
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(display.get()), "QuorvaneTimeDisplay");
    EXPECT_EQ(g_type_from_name("QuorvaneTimeDisplay"), TimeDisplay::get_type());
    EXPECT_EQ(g_type_parent(TimeDisplay::get_type()), GTK_TYPE_BOX);
    ASSERT_TRUE(GTK_IS_BOX(display.get()));
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(display.get())),
              GTK_ORIENTATION_HORIZONTAL);
    EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(display.get())), 4);
    EXPECT_FALSE(has_time_class(display.get()));

    GtkWidget* icon = gtk_widget_get_first_child(display.get());
    ASSERT_TRUE(GTK_IS_IMAGE(icon));
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(icon)), "preferences-system-time-symbolic");
    EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(icon)), 20);
    GtkWidget* label = gtk_widget_get_next_sibling(icon);
    ASSERT_TRUE(GTK_IS_LABEL(label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "--:--");
    EXPECT_EQ(css_classes(label), std::vector<std::string>{"time-display"});
    EXPECT_EQ(gtk_widget_get_next_sibling(label), nullptr);
    EXPECT_EQ(TimeDisplay::remaining(display.get()), std::nullopt);

    TimeDisplay::set_icon_size(display.get(), 30);
    EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(icon)), 30);
}

TEST(TimeDisplayWidget, TextAndClassesFollowTheRemainingTime) {
    struct Row {
        std::optional<std::uint64_t> seconds;
        const char* text;
        std::vector<std::string> classes;
    };
    // One widget for the whole table, so that each row also proves that the previous row's
    // class is taken away again.
    const std::vector<Row> rows = {
        {0, "00:00", {"time-display", "time-critical"}},
        {60, "01:00", {"time-display", "time-critical"}},
        {61, "01:01", {"time-display", "time-warning"}},
        {300, "05:00", {"time-display", "time-warning"}},
        {301, "05:01", {"time-display"}},
        {3599, "59:59", {"time-display"}},
        {3600, "01:00:00", {"time-display"}},
        {3661, "01:01:01", {"time-display"}},
        {5, "00:05", {"time-display", "time-critical"}},
        {std::nullopt, "--:--", {"time-display"}},
        {360000, "100:00:00", {"time-display"}},
        {std::uint64_t{18446744073709551615u}, "5124095576030431:00:15", {"time-display"}},
    };
    // The class edges are 60/61 and 300/301 and the hour field starts at 3600. The 5 row follows
    // classless rows and the nullopt row follows it, showing a class added back and removed again.
    // The largest uint64_t is 5124095576030431 hours and 15 seconds, so the hour field has no
    // width limit.
    Owned display(TimeDisplay::create());
    // The label is the last child, after the icon.
    GtkWidget* label = gtk_widget_get_last_child(display.get());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        TimeDisplay::set_remaining(display.get(), row.seconds);
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), row.text);
        EXPECT_EQ(css_classes(label), row.classes);
        EXPECT_FALSE(has_time_class(display.get()));
        // remaining() gives back exactly what was set, nullopt included.
        EXPECT_EQ(TimeDisplay::remaining(display.get()), row.seconds);
    }
}

namespace {

// A level control built like the bar's, with its worker replaced by one that hands the
// receiving end of the slider's channel to the test. Nothing listens on the socket, so the
// build-time query fails at once and the slider starts at 0.
struct LevelFixture {
    // The socket variable is set before construction because initial_level runs inside the
    // LevelControl constructor.
    explicit LevelFixture(LevelDescription description = volume_level()) {
        ::setenv("QUORVANE_SOCKET", (harness::scratch_dir() / "absent.sock").c_str(), 1);
        auto slot = std::make_shared<std::promise<SliderReceiver>>();
        auto handed = slot->get_future();
        // The replacement worker runs on the thread the control starts and only hands its receiver
        // back through the promise.
        description.worker = [slot](SliderReceiver values) { slot->set_value(std::move(values)); };
        control = std::make_unique<LevelControl>(std::move(description));
        // Blocks until that thread has handed over the receiver, so every test starts out holding
        // the slider's receiving end.
        values = handed.get();
    }

    GtkWidget* slider() const { return control->widgets().slider; }
    // Asks for a value the way GTK does for a drag, a click, a key or a scroll step.
    gboolean request(double value) const {
        gboolean handled = FALSE;
        // handled collects the handler's return value, so TRUE means the control took the request.
        g_signal_emit_by_name(slider(), "change-value", GTK_SCROLL_JUMP, value, &handled);
        return handled;
    }
    double shown() const { return gtk_range_get_value(GTK_RANGE(slider())); }
    bool nothing_sent() {
        // A 20 ms wait that ends in Timeout means no value was queued.
        return values.receive_for(20ms).status == SliderReceiver::Status::Timeout;
    }

    std::unique_ptr<LevelControl> control;
    SliderReceiver values{make_slider_channel().second};
};

// Only percent, icon and upper are set; every other field keeps LevelView's default.
LevelView level(std::uint8_t percent, double upper = 100) {
    LevelView view;
    view.percent = percent;
    view.icon = "audio-volume-medium-symbolic";
    view.upper = upper;
    return view;
}

} // namespace

TEST(LevelControlSlider, SendsTheClampedWholePercentAndShowsTheRequest) {
    struct Row {
        double upper;
        double requested;
        std::uint8_t sent;
        double shown;
    };
    const std::vector<Row> rows = {
        {100, 37.9, 37, 37.9}, {100, -3, 0, 0},    {100, 140, 100, 100},
        {80, 88, 88, 80},      {100, 0.4, 0, 0.4}, {100, 100, 100, 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.requested << " on 0.." << row.upper);
        // A fresh control per row keeps each row's channel holding only its own value.
        LevelFixture fixture;
        // The refresh sets the row's upper bound before the request arrives.
        fixture.control->refresh(level(0, row.upper));
        EXPECT_TRUE(fixture.request(row.requested));
        EXPECT_DOUBLE_EQ(fixture.shown(), row.shown);
        const auto got = fixture.values.receive_for(1s);
        ASSERT_EQ(got.status, SliderReceiver::Status::Value);
        EXPECT_EQ(got.value, row.sent);
        // One request sends exactly one value.
        EXPECT_EQ(fixture.values.receive_for(0ms).status, SliderReceiver::Status::Timeout);
    }
}

// After the user's change the next refresh leaves the slider where the user put it; the one
// after shows the daemon's level again. Levels set from code send nothing.
TEST(LevelControlSlider, TheUsersChangeOutlivesOneRefresh) {
    LevelFixture fixture;
    fixture.control->refresh(level(42));
    EXPECT_DOUBLE_EQ(fixture.shown(), 42);
    EXPECT_TRUE(fixture.nothing_sent());

    fixture.request(70);
    fixture.control->refresh(level(42));
    EXPECT_DOUBLE_EQ(fixture.shown(), 70);
    fixture.control->refresh(level(42));
    EXPECT_DOUBLE_EQ(fixture.shown(), 42);
    // Only the user's 70 was sent: refreshes set the value with gtk_range_set_value, which does
    // not emit change-value.
    ASSERT_EQ(fixture.values.receive_for(1s).value, 70);
    EXPECT_TRUE(fixture.nothing_sent());
}

TEST(LevelControlSlider, DestroyingTheControlClosesItsChannel) {
    LevelFixture fixture;
    fixture.request(10);
    // Destroying the control destroys the handler that holds the sender, so the receiver first
    // drains the queued 10 and then reports the channel closed.
    fixture.control.reset();
    EXPECT_EQ(fixture.values.receive().value, 10);
    EXPECT_EQ(fixture.values.receive().status, SliderReceiver::Status::Closed);
}

TEST(LevelControlSlider, AGoneWorkerIsIgnored) {
    LevelFixture fixture;
    { auto gone = std::move(fixture.values); }
    // The send goes nowhere, yet the handler still takes the request and shows it.
    EXPECT_TRUE(fixture.request(50));
    EXPECT_DOUBLE_EQ(fixture.shown(), 50);
}

// What the user sees of a level for each record, and without one: the volume keeps its place
// with a placeholder, the brightness disappears.
TEST(LevelControlRefresh, ShowsTheRecordOrItsAbsence) {
    LevelFixture volume;
    auto v = volume.control->widgets();
    volume.control->refresh(LevelView{.percent = 55,
                                      .icon = "audio-volume-high-symbolic",
                                      .slider_sensitive = false,
                                      .lower = 10,
                                      .upper = 80,
                                      .button_sensitive = false,
                                      .button_active = std::nullopt});
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(v.label)), "55%");
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(v.icon)), "audio-volume-high-symbolic");
    EXPECT_FALSE(gtk_widget_get_sensitive(v.slider));
    EXPECT_FALSE(gtk_widget_get_sensitive(v.button));
    GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(v.slider));
    EXPECT_EQ(gtk_adjustment_get_lower(adj), 10);
    EXPECT_EQ(gtk_adjustment_get_upper(adj), 80);
    // Without a record the volume row stays visible with its placeholder text and keeps the last
    // icon.
    volume.control->refresh(std::nullopt);
    EXPECT_TRUE(gtk_widget_get_visible(v.box));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(v.label)), "--%");
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(v.icon)), "audio-volume-high-symbolic");

    LevelFixture brightness(brightness_level());
    auto b = brightness.control->widgets();
    // The brightness row starts hidden, before any refresh.
    EXPECT_FALSE(gtk_widget_get_visible(b.box));
    brightness.control->refresh(level(30));
    EXPECT_TRUE(gtk_widget_get_visible(b.box));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(b.label)), "30%");
    brightness.control->refresh(std::nullopt);
    EXPECT_FALSE(gtk_widget_get_visible(b.box));
    // The branch that hides the row does not touch the label, so the last percent stays set while
    // the row is hidden.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(b.label)), "30%");
}

TEST(BatteryItemTest, ShowsTheReadingHidesWithoutBatteryAndSkipsReadingWhileSuspended) {
    const auto dir = harness::scratch_dir() / "power_supply";
    // The scratch directory is emptied first so nothing left by an earlier run is read.
    std::filesystem::remove_all(dir);
    const auto write = [&](const char* entry, const char* file, const char* text) {
        std::filesystem::create_directories(dir / entry);
        std::ofstream(dir / entry / file) << text;
    };
    // BatteryItem is given the directory to read its power-supply entries from.
    BatteryItem item(dir);
    const auto shows = [&](bool visible, const char* icon, const char* label) {
        EXPECT_EQ(static_cast<bool>(gtk_widget_get_visible(item.widget())), visible);
        EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(item.icon())), icon);
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(item.label())), label);
    };
    shows(true, "battery-good-symbolic", "--%"); // before the first refresh

    write("AC", "online", "1\n");
    item.refresh(false);
    shows(false, "battery-good-symbolic", "--%"); // an adapter alone is no battery

    write("BAT0", "capacity", "87\n");
    write("BAT0", "status", "Discharging\n");
    item.refresh(false);
    shows(true, "battery-level-80-plugged-in-symbolic", "87%");

    std::filesystem::remove_all(dir); // would hide the item if it were read
    // Expected with the flag set: the item stays visible and shows the missing-battery icon with
    // "--%".
    item.refresh(true);
    shows(true, "battery-missing-symbolic", "--%");
}

namespace {

// The build-time answers: the two controls start at 40 and 70 percent, as
// EachLevelStartsAtTheDaemonsLevel checks.
const Json kVolume = wire::volume_info(40, true);
const Json kBrightness = wire::brightness_info(70, true, true, true);

// A fake daemon on the default socket path; the levels' build-time queries are answered.
class DaemonControls : public ::testing::Test {
protected:
    // The socket variable is set before each test builds anything, because both level controls
    // query the daemon in their constructors; TearDown unsets it so later tests cannot reach this
    // daemon.
    void SetUp() override {
        ::setenv("QUORVANE_SOCKET", daemon.path().c_str(), 1);
        daemon.on("get_volume", Reply::ok(kVolume));
        daemon.on("get_brightness", Reply::ok(kBrightness));
    }
    void TearDown() override { ::unsetenv("QUORVANE_SOCKET"); }

    // Keeps only the error records from everything captured.
    std::vector<log::testing::Record> errors() const {
        std::vector<log::testing::Record> out;
        for (const auto& r : capture.records()) {
            if (r.level == log::Level::Error) {
                out.push_back(r);
            }
        }
        return out;
    }
    // The requests that arrived after the first `skip`.
    std::vector<quorvane::testing::ReceivedLine> received_after(std::size_t skip) const {
        auto all = daemon.received();
        // skip is limited to the list's size, so a skip past the end gives an empty list.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())), all.end()};
    }

    FakeDaemon daemon;
    // Captures from the trace level up, so any record at all can be inspected.
    log::testing::Capture capture{"trace"};
};

} // namespace

TEST_F(DaemonControls, EachLevelStartsAtTheDaemonsLevel) {
    LevelControl volume(volume_level());
    LevelControl brightness(brightness_level());
    // Both sliders start at the daemon's levels, and the queries arrive in construction order.
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(volume.widgets().slider)), 40);
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(brightness.widgets().slider)), 70);
    std::vector<std::string> methods;
    for (const auto& line : daemon.received()) {
        methods.push_back(line.method);
    }
    EXPECT_EQ(methods, (std::vector<std::string>{"get_volume", "get_brightness"}));
}

TEST_F(DaemonControls, MuteButtonSendsToggleMute) {
    LevelControl volume(volume_level());
    GtkWidget* button = volume.widgets().button;
    // Counts the build-time queries so that only the click's request is examined.
    const std::size_t built = daemon.received().size();

    daemon.on("toggle_mute", Reply::ok(kVolume));
    // The press runs synchronously inside the emission, so the request has already arrived when
    // the emission returns.
    g_signal_emit_by_name(button, "clicked");
    auto sent = received_after(built);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "toggle_mute");
    // toggle_mute carries no parameters.
    EXPECT_TRUE(sent[0].params.is_null());
    EXPECT_TRUE(errors().empty());

    daemon.on("toggle_mute", Reply::err("forbidden", "mute locked"));
    g_signal_emit_by_name(button, "clicked");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].target, "quorvane_hud::app");
    // The message joins the description's press_failure text and the error's own text.
    EXPECT_EQ(errors()[0].message, "Failed to toggle mute: Server error: mute locked");
}

// A silent daemon makes the click block for about kToolkitWaitLimit, no less than 50 ms short of
// it and under 1.5 s past it, and then one IO error is logged.
TEST_F(DaemonControls, MuteButtonReturnsWithinTheLimitWhenTheDaemonIsSilent) {
    LevelControl volume(volume_level());
    daemon.on("toggle_mute", Reply::silent());

    const auto start = Clock::now();
    g_signal_emit_by_name(volume.widgets().button, "clicked");
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, kToolkitWaitLimit - 50ms);
    EXPECT_LT(waited, kToolkitWaitLimit + 1500ms);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(errors()[0].message.starts_with("Failed to toggle mute: IO error: "))
        << errors()[0].message;
}

// The socket is redirected before construction, so both the build-time query and the click fail,
// yet only the click is logged as an error.
TEST_F(DaemonControls, MuteButtonWithoutDaemonLogsTheConnectionError) {
    ::setenv("QUORVANE_SOCKET", (daemon.path().parent_path() / "absent.sock").c_str(), 1);
    LevelControl volume(volume_level());
    g_signal_emit_by_name(volume.widgets().button, "clicked");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(errors()[0].message.starts_with("Failed to toggle mute: IO error: "))
        << errors()[0].message;
}

TEST_F(DaemonControls, ToggleSendsItsNewStateUnlessTheRefreshIsChangingIt) {
    LevelControl brightness(brightness_level());
    GtkToggleButton* toggle = GTK_TOGGLE_BUTTON(brightness.widgets().button);
    daemon.on("set_auto_brightness", Reply::ok(kBrightness));
    const std::size_t built = daemon.received().size();

    // The refresh brings the toggle in line with the daemon without sending anything.
    LevelView view = level(70);
    view.button_active = true;
    // refresh switches the toggle on under toggle_guard_, so nothing is sent.
    brightness.refresh(view);
    EXPECT_TRUE(gtk_toggle_button_get_active(toggle));
    EXPECT_TRUE(received_after(built).empty());

    // Set from code but without the guard, each change runs the handler: two requests, enabled
    // false and then true.
    gtk_toggle_button_set_active(toggle, FALSE);
    gtk_toggle_button_set_active(toggle, TRUE);
    auto sent = received_after(built);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "set_auto_brightness");
    EXPECT_EQ(sent[0].params, Json({{"enabled", false}}));
    EXPECT_EQ(sent[1].params, Json({{"enabled", true}}));
    EXPECT_TRUE(errors().empty());

    // A refused change is logged and the toggle keeps the user's state until the next
    // refresh, which sets it back without sending.
    daemon.on("set_auto_brightness", Reply::err("forbidden", "policy"));
    // The refused request is the third one sent.
    gtk_toggle_button_set_active(toggle, FALSE);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].target, "quorvane_hud::app");
    EXPECT_EQ(errors()[0].message, "Failed to set auto brightness: Server error: policy");
    EXPECT_FALSE(gtk_toggle_button_get_active(toggle));
    // refresh restores the daemon's state under the guard, so the count stays at three.
    brightness.refresh(view);
    EXPECT_TRUE(gtk_toggle_button_get_active(toggle));
    EXPECT_EQ(received_after(built).size(), 3u);
}

namespace {

// Both connectors are present, so only the mode decides what the button does.
api::DisplayState display(api::DisplayMode mode) {
    return api::DisplayState{mode, "eDP-1", "HDMI-A-1"};
}

const Json kDisplayReply = wire::display_state("mirror", "eDP-1", "HDMI-A-1");

} // namespace

TEST_F(DaemonControls, DisplayModeButtonAsksForTheNextMode) {
    daemon.on("set_display_mode", Reply::ok(kDisplayReply));
    SharedState state;
    // The clicks read the display through the shared state, which is empty at first.
    DisplayModeItem item(state);
    GtkWidget* button = item.widget();

    // No display state yet: no thread, no request, no log line.
    g_signal_emit_by_name(button, "clicked");
    std::this_thread::sleep_for(100ms);
    // No connection and no log line within 100 ms show that nothing was started.
    EXPECT_EQ(daemon.connection_count(), 0u);
    EXPECT_TRUE(capture.records().empty());

    struct Row {
        api::DisplayMode current;
        const char* sent;
        const char* tooltip; // nullptr: the button is hidden
    };
    // A click asks for the mode after the current one. In single-internal mode the button is
    // hidden, yet a directly emitted click still asks for single_internal.
    const std::vector<Row> rows = {
        {api::DisplayMode::Mirror, "external_only", "Use external display only"},
        {api::DisplayMode::ExternalOnly, "mirror", "Mirror to external display"},
        {api::DisplayMode::SingleInternal, "single_internal", nullptr}};
    std::size_t expected = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sent);
        state.set_display(display(row.current));
        item.refresh(display(row.current));
        EXPECT_EQ(static_cast<bool>(gtk_widget_get_visible(button)), row.tooltip != nullptr);
        if (row.tooltip != nullptr) {
            EXPECT_STREQ(gtk_widget_get_tooltip_text(button), row.tooltip);
        }
        // Two clicks before the daemon reports a change both ask for the same mode.
        g_signal_emit_by_name(button, "clicked");
        g_signal_emit_by_name(button, "clicked");
        expected += 2;
        // The requests are sent off the test's thread, so the test waits until the running total
        // has arrived.
        ASSERT_TRUE(daemon.wait_for_requests(expected));
        const auto received = daemon.received();
        for (std::size_t i = expected - 2; i < expected; ++i) {
            EXPECT_EQ(received[i].method, "set_display_mode");
            EXPECT_EQ(received[i].params, Json({{"mode", row.sent}}));
        }
    }
    // Each click opens its own connection.
    EXPECT_EQ(daemon.connection_count(), expected);
    // Gives late replies time to be handled before checking that none of them logged an error.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(errors().empty());
}

// A real pointer click through the compositor reaches the handler.
TEST_F(DaemonControls, ClickingTheDisplayModeButtonSendsTheRequest) {
    daemon.on("set_display_mode", Reply::ok(kDisplayReply));
    SharedState state;
    state.set_display(display(api::DisplayMode::ExternalOnly));
    DisplayModeItem item(state);
    // External-only mode, so a click asks for mirror.
    item.refresh(display(api::DisplayMode::ExternalOnly));

    GtkWidget* window = gtk_window_new();
    // Destroyed also when an assertion ends the test early: a window left on the output would
    // be resized, and drawn again, by every later test that changes the exclusive zone.
    const std::unique_ptr<GtkWidget, void (*)(GtkWidget*)> destroy_window(window, [](GtkWidget* w) {
        gtk_window_destroy(GTK_WINDOW(w));
        harness::pump_for(50ms);
    });
    GtkWidget* button = item.widget();
    gtk_window_set_child(GTK_WINDOW(window), button);
    gtk_window_present(GTK_WINDOW(window));
    // Waits until the window has laid the button out wider than 100 pixels, then lets the
    // compositor settle for 200 ms more before clicking.
    ASSERT_TRUE(harness::pump_until([&] { return gtk_widget_get_width(button) > 100; }));
    harness::pump_for(200ms);

    // The window fills the output, and the button fills the window.
    ASSERT_TRUE(harness::click(640, 360).has_value());
    // The request arrives asynchronously, so the main loop is pumped until it has been received.
    ASSERT_TRUE(harness::pump_until([&] { return daemon.received().size() == 1; }));
    EXPECT_EQ(daemon.received()[0].params, Json({{"mode", "mirror"}}));
}
