// Widget and handler tests on real GTK widgets inside the headless compositor.
#include "quorvane/hud/components/controls.hpp"
#include "quorvane/hud/components/display_mode_button.hpp"
#include "quorvane/hud/components/stylesheet.hpp"
#include "quorvane/hud/components/time_display.hpp"
#include "quorvane/hud/harness/harness.hpp"
#include "quorvane/hud/layer_shell.hpp"
#include "quorvane/hud/testing/log_capture.hpp"
#include "quorvane/testing/fake_daemon.hpp"
#include "quorvane/testing/wire.hpp"

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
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
    // Sinks the floating reference a new widget comes with, so the test owns it and the
    // destructor's unref can finalize it.
    explicit Owned(gpointer widget) : widget_(static_cast<T*>(g_object_ref_sink(widget))) {}
    ~Owned() {
        if (widget_ != nullptr) {
            g_object_unref(widget_);
        }
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* get() const { return widget_; }
    // Drops the reference before the scope ends, so a test can destroy a widget while it still
    // uses the rest of its fixture; the null left behind makes the destructor skip its unref.
    void reset() {
        g_object_unref(widget_);
        widget_ = nullptr;
    }

private:
    T* widget_;
};

// GTK returns a new NULL-terminated copy of the class list, freed here with g_strfreev; the order
// is kept, so tests compare it with an exact expected vector.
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
    // Tests call this on the box to prove that the time classes go only onto its label.
    for (const char* c : {"time-display", "time-warning", "time-critical"}) {
        if (gtk_widget_has_css_class(widget, c)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Checks the widget's GType registration under its name with GtkBox as parent, and its initial
// layout: an icon, then a label showing "--:--", and no remaining time.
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
    // A fresh label carries only the base class, with neither threshold class.
    EXPECT_EQ(css_classes(label), std::vector<std::string>{"time-display"});
    EXPECT_EQ(gtk_widget_get_next_sibling(label), nullptr);
    EXPECT_EQ(TimeDisplay::remaining(display.get()), std::nullopt);

    // The image found earlier now reports the new size.
    TimeDisplay::set_icon_size(display.get(), 30);
    EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(icon)), 30);
}

// Thresholds read off the table: up to 60 seconds is critical, 61 to 300 is warning, above 300
// plain; from 3600 the text gains an hours field that is not capped, so the largest uint64 gives
// 5124095576030431 hours, 00 minutes and 15 seconds.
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
    Owned display(TimeDisplay::create());
    // The label is the box's last child, after the icon.
    GtkWidget* label = gtk_widget_get_last_child(display.get());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        TimeDisplay::set_remaining(display.get(), row.seconds);
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), row.text);
        EXPECT_EQ(css_classes(label), row.classes);
        EXPECT_FALSE(has_time_class(display.get()));
        // remaining() gives back exactly the value set, nullopt included.
        EXPECT_EQ(TimeDisplay::remaining(display.get()), row.seconds);
    }
}

namespace {

// A real horizontal scale like the bar's, connected to a channel of its own.
struct SliderFixture {
    // The scale runs from 0 to upper in steps of 5; connect_slider takes the sender, so the
    // fixture keeps only the receiver, and user_moved starts false so tests can see the handler
    // raise it.
    explicit SliderFixture(double upper = 100)
        : scale(gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, upper, 5)),
          channel(make_slider_channel()), user_moved(std::make_shared<bool>(false)) {
        connect_slider(GTK_RANGE(scale.get()), std::move(channel.first), user_moved);
    }

    // Asks for a value the way GTK does for a drag, a click, a key or a scroll step.
    gboolean request(double value) {
        // Emitting change-value with GTK_SCROLL_JUMP runs the same handler a user action would;
        // handled reports whether a handler claimed the signal.
        gboolean handled = FALSE;
        g_signal_emit_by_name(scale.get(), "change-value", GTK_SCROLL_JUMP, value, &handled);
        return handled;
    }
    SliderReceiver& values() { return channel.second; }
    double shown() const { return gtk_range_get_value(GTK_RANGE(scale.get())); }

    Owned<> scale;
    std::pair<SliderSender, SliderReceiver> channel;
    std::shared_ptr<bool> user_moved;
};

} // namespace

TEST(SliderHandler, SendsTheClampedWholePercentAndShowsTheRequest) {
    struct Row {
        double upper;
        double requested;
        std::uint8_t sent;
        double shown;
    };
    // Each row traces one request: 37.9 sends 37, dropping the fraction, and shows 37.9; -3 and
    // 140 clamp to 0 and 100; on a 0..80 scale 88 is still sent as 88 while the scale shows 80, so
    // the sent value is clamped to 0..100, not to the scale's range.
    const std::vector<Row> rows = {
        {100, 37.9, 37, 37.9}, {100, -3, 0, 0},    {100, 140, 100, 100},
        {80, 88, 88, 80},      {100, 0.4, 0, 0.4}, {100, 100, 100, 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.requested << " on 0.." << row.upper);
        // A new fixture per row, so each row's scale, channel and flag start fresh.
        SliderFixture slider(row.upper);
        EXPECT_TRUE(slider.request(row.requested));
        EXPECT_TRUE(*slider.user_moved);
        EXPECT_DOUBLE_EQ(slider.shown(), row.shown);
        const auto got = slider.values().receive_for(1s);
        ASSERT_EQ(got.status, SliderReceiver::Status::Value);
        EXPECT_EQ(got.value, row.sent);
        // A zero wait must time out, which proves each request sends exactly one value.
        EXPECT_EQ(slider.values().receive_for(0ms).status, SliderReceiver::Status::Timeout);
    }
}

// gtk_range_set_value does not emit change-value, so a value set from code neither sends anything
// nor marks the slider as moved by the user.
TEST(SliderHandler, ValuesSetFromCodeSendNothing) {
    SliderFixture slider;
    gtk_range_set_value(GTK_RANGE(slider.scale.get()), 42);
    EXPECT_DOUBLE_EQ(slider.shown(), 42);
    EXPECT_FALSE(*slider.user_moved);
    EXPECT_EQ(slider.values().receive_for(20ms).status, SliderReceiver::Status::Timeout);
}

TEST(SliderHandler, DestroyingTheSliderClosesItsChannel) {
    SliderFixture slider;
    slider.request(10);
    // Dropping the only reference finalizes the scale; the test expects the value already queued
    // to be delivered first and the channel then to report Closed, so the sender goes away with
    // the scale.
    slider.scale.reset();
    EXPECT_EQ(slider.values().receive().value, 10);
    EXPECT_EQ(slider.values().receive().status, SliderReceiver::Status::Closed);
}

TEST(SliderHandler, AGoneWorkerIsIgnored) {
    SliderFixture slider;
    { auto gone = std::move(slider.channel.second); }
    // With the receiver gone, the request is still claimed and shown; sending to no one must not
    // stop the handler.
    EXPECT_TRUE(slider.request(50));
    EXPECT_DOUBLE_EQ(slider.shown(), 50);
}

namespace {

// Success payloads, built with the wire helpers, for the fake daemon to send back.
const Json kVolume = wire::volume_info(40, true);
const Json kBrightness = wire::brightness_info(70, true, true, true);

class DaemonControls : public ::testing::Test {
protected:
    // Points the components' default socket at this test's fake daemon; TearDown removes the
    // variable so it does not carry over into later tests.
    void SetUp() override { ::setenv("QUORVANE_SOCKET", daemon.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("QUORVANE_SOCKET"); }

    // Only error-level records count, since the capture at trace level also holds every debug and
    // info line.
    std::vector<log::testing::Record> errors() const {
        std::vector<log::testing::Record> out;
        for (const auto& r : capture.records()) {
            if (r.level == log::Level::Error) {
                out.push_back(r);
            }
        }
        return out;
    }

    FakeDaemon daemon;
    log::testing::Capture capture{"trace"};
};

} // namespace

TEST_F(DaemonControls, MuteButtonSendsToggleMute) {
    Owned button(gtk_button_new());
    connect_mute_button(GTK_BUTTON(button.get()));

    daemon.on("toggle_mute", Reply::ok(kVolume));
    g_signal_emit_by_name(button.get(), "clicked");
    // The request is counted right after the emit with no wait, so the mute request reaches the
    // daemon before the click handler returns.
    ASSERT_EQ(daemon.received().size(), 1u);
    EXPECT_EQ(daemon.received()[0].method, "toggle_mute");
    // toggle_mute carries no parameters, so params is JSON null.
    EXPECT_TRUE(daemon.received()[0].params.is_null());
    EXPECT_TRUE(errors().empty());

    // A refused request is logged under the app target, with the error's text after the fixed
    // prefix.
    daemon.on("toggle_mute", Reply::err("forbidden", "mute locked"));
    g_signal_emit_by_name(button.get(), "clicked");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].target, "quorvane_hud::app");
    EXPECT_EQ(errors()[0].message, "Failed to toggle mute: Server error: mute locked");
}

TEST_F(DaemonControls, MuteButtonReturnsWithinTheLimitWhenTheDaemonIsSilent) {
    Owned button(gtk_button_new());
    connect_mute_button(GTK_BUTTON(button.get()));
    daemon.on("toggle_mute", Reply::silent());

    // A silent daemon makes the click block until kToolkitWaitLimit: at least the limit less 50 ms
    // of clock slack, and less than 1.5 s beyond it.
    const auto start = Clock::now();
    g_signal_emit_by_name(button.get(), "clicked");
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, kToolkitWaitLimit - 50ms);
    EXPECT_LT(waited, kToolkitWaitLimit + 1500ms);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(errors()[0].message.starts_with("Failed to toggle mute: IO error: "))
        << errors()[0].message;
}

TEST_F(DaemonControls, MuteButtonWithoutDaemonLogsTheConnectionError) {
    ::setenv("QUORVANE_SOCKET", (daemon.path().parent_path() / "absent.sock").c_str(), 1);
    // With the socket variable pointing at a path in the same directory where no daemon listens,
    // the connect fails and its IO error is logged.
    Owned button(gtk_button_new());
    connect_mute_button(GTK_BUTTON(button.get()));
    g_signal_emit_by_name(button.get(), "clicked");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(errors()[0].message.starts_with("Failed to toggle mute: IO error: "))
        << errors()[0].message;
}

TEST_F(DaemonControls, ToggleSendsItsNewStateUnlessTheRefreshIsChangingIt) {
    Owned toggle(gtk_toggle_button_new());
    auto guard = std::make_shared<bool>(false);
    connect_brightness_toggle(GTK_TOGGLE_BUTTON(toggle.get()), guard);
    daemon.on("set_auto_brightness", Reply::ok(kBrightness));

    // A change made by the refresh, with the guard up, sends nothing.
    *guard = true;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle.get()), TRUE);
    *guard = false;
    EXPECT_TRUE(daemon.received().empty());

    // The toggle is active after the guarded change, so FALSE then TRUE are two real changes, sent
    // in order as enabled false and enabled true.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle.get()), FALSE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle.get()), TRUE);
    auto received = daemon.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "set_auto_brightness");
    EXPECT_EQ(received[0].params, Json({{"enabled", false}}));
    EXPECT_EQ(received[1].params, Json({{"enabled", true}}));
    EXPECT_TRUE(errors().empty());

    // A refused change is logged and the toggle keeps the user's state.
    daemon.on("set_auto_brightness", Reply::err("forbidden", "policy"));
    // The handler does not roll the toggle back on failure; the refusal only costs a log line.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle.get()), FALSE);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].target, "quorvane_hud::app");
    EXPECT_EQ(errors()[0].message, "Failed to set auto brightness: Server error: policy");
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle.get())));
}

namespace {

// A display state with fixed output names, varying only the mode.
api::DisplayState display(api::DisplayMode mode) {
    return api::DisplayState{mode, "eDP-1", "HDMI-A-1"};
}

// The daemon's reply to set_display_mode; the test never feeds it back into the state, so the
// clicks keep asking from the state set for each row.
const Json kDisplayReply = wire::display_state("mirror", "eDP-1", "HDMI-A-1");

} // namespace

TEST_F(DaemonControls, DisplayModeButtonAsksForTheNextMode) {
    daemon.on("set_display_mode", Reply::ok(kDisplayReply));
    SharedState state;
    Owned button(gtk_button_new());
    connect_display_mode_button(GTK_BUTTON(button.get()), state);

    // No display state yet: no thread, no request, no log line.
    g_signal_emit_by_name(button.get(), "clicked");
    // The pause gives a late request time to appear; zero connections and no records prove the
    // click returned without trying.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(daemon.connection_count(), 0u);
    EXPECT_TRUE(capture.records().empty());

    struct Row {
        api::DisplayMode current;
        const char* sent;
    };
    // The mode asked for after each current one: Mirror goes to external_only, ExternalOnly to
    // mirror, and SingleInternal asks for single_internal again.
    const std::vector<Row> rows = {{api::DisplayMode::Mirror, "external_only"},
                                   {api::DisplayMode::ExternalOnly, "mirror"},
                                   {api::DisplayMode::SingleInternal, "single_internal"}};
    std::size_t expected = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sent);
        state.set_display(display(row.current));
        // Two clicks before the daemon reports a change both ask for the same mode.
        g_signal_emit_by_name(button.get(), "clicked");
        g_signal_emit_by_name(button.get(), "clicked");
        expected += 2;
        // These requests are awaited rather than counted at once after the emit.
        ASSERT_TRUE(daemon.wait_for_requests(expected));
        const auto received = daemon.received();
        // Only this row's two requests are checked; received also holds every earlier row's.
        for (std::size_t i = expected - 2; i < expected; ++i) {
            EXPECT_EQ(received[i].method, "set_display_mode");
            EXPECT_EQ(received[i].params, Json({{"mode", row.sent}}));
        }
    }
    // Each click opens a connection of its own: six clicks, six connections.
    EXPECT_EQ(daemon.connection_count(), expected);
    // A short pause lets any late error from the last requests reach the capture before it is
    // read.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(errors().empty());
}

// A real pointer click through the compositor reaches the handler.
TEST_F(DaemonControls, ClickingTheDisplayModeButtonSendsTheRequest) {
    daemon.on("set_display_mode", Reply::ok(kDisplayReply));
    SharedState state;
    state.set_display(display(api::DisplayMode::ExternalOnly));

    GtkWidget* window = gtk_window_new();
    // Destroyed also when an assertion ends the test early: a window left on the output would
    // be resized, and drawn again, by every later test that changes the exclusive zone.
    const std::unique_ptr<GtkWidget, void (*)(GtkWidget*)> destroy_window(window, [](GtkWidget* w) {
        // Pumping after the destroy lets the compositor see the surface go before the next test
        // runs.
        gtk_window_destroy(GTK_WINDOW(w));
        harness::pump_for(50ms);
    });
    GtkWidget* button = gtk_button_new_from_icon_name("preferences-desktop-display-symbolic");
    gtk_window_set_child(GTK_WINDOW(window), button);
    connect_display_mode_button(GTK_BUTTON(button), state);
    gtk_window_present(GTK_WINDOW(window));
    // Waits until layout has given the button its size, then pumps a while longer so the window is
    // mapped at full size before the click.
    ASSERT_TRUE(harness::pump_until([&] { return gtk_widget_get_width(button) > 100; }));
    harness::pump_for(200ms);

    // The window fills the output, and the button fills the window.
    ASSERT_TRUE(harness::click(640, 360).has_value());
    ASSERT_TRUE(harness::pump_until([&] { return daemon.received().size() == 1; }));
    // The state says ExternalOnly, so the click asks for mirror.
    EXPECT_EQ(daemon.received()[0].params, Json({{"mode", "mirror"}}));
}

namespace {

// A bar-like layer-shell window anchored to the top edge of the first output.
struct BarWindow {
    // Makes the window an overlay-layer surface anchored to the top, left and right edges, and
    // adds the provider for the whole display at priority 600, GTK's application priority; parse
    // errors are collected through a pointer to parse_errors, so a BarWindow must not move once
    // built.
    BarWindow() : window(GTK_WINDOW(gtk_window_new())), provider(gtk_css_provider_new()) {
        gtk_layer_init_for_window(window);
        gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
        gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                                   GTK_STYLE_PROVIDER(provider), 600);
        g_signal_connect(
            provider, "parsing-error",
            G_CALLBACK(+[](GtkCssProvider*, GtkCssSection*, const GError* error, gpointer data) {
                static_cast<std::vector<std::string>*>(data)->push_back(error->message);
            }),
            &parse_errors);
    }
    // Removes the provider from the display before dropping it, then destroys the window and pumps
    // the loop so its surface is gone before the next test.
    ~BarWindow() {
        gtk_style_context_remove_provider_for_display(gdk_display_get_default(),
                                                      GTK_STYLE_PROVIDER(provider));
        g_object_unref(provider);
        gtk_window_destroy(window);
        harness::pump_for(50ms);
    }
    // Reads the default-height property, where apply_scale leaves the scaled bar height.
    int default_height() const {
        int height = 0;
        g_object_get(window, "default-height", &height, nullptr);
        return height;
    }

    GtkWindow* window;
    GtkCssProvider* provider;
    std::vector<std::string> parse_errors;
};

} // namespace

TEST(ApplyScale, SetsHeightLogsAndLoadsTheStylesheet) {
    struct Row {
        std::int32_t height;
        double factor;
        int expected_height;
        const char* message;
    };
    // Rows trace height times factor: 48 at 1.5 gives 72, at 0.5 gives 24, at 4.0 gives 192, and a
    // zero height stays 0 at any factor; the log prints the factor with one decimal.
    const std::vector<Row> rows = {
        {48, 1.0, 48, "Applying HUD scale factor=1.0 height=48"},
        {48, 1.5, 72, "Applying HUD scale factor=1.5 height=72"},
        {48, 0.5, 24, "Applying HUD scale factor=0.5 height=24"},
        {48, 4.0, 192, "Applying HUD scale factor=4.0 height=192"},
        {0, 2.0, 0, "Applying HUD scale factor=2.0 height=0"},
    };
    BarWindow bar;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        // A capture per row, so exactly one record belongs to each call.
        log::testing::Capture capture("trace");
        apply_scale(bar.provider, bar.window, row.height, row.factor);
        EXPECT_EQ(bar.default_height(), row.expected_height);
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, log::Level::Info);
        EXPECT_EQ(records[0].target, "quorvane_hud::app");
        EXPECT_EQ(records[0].message, row.message);
        EXPECT_TRUE(bar.parse_errors.empty()) << bar.parse_errors.front();

        // The provider holds the scaled rules: the bar's "padding: 6px 12px", as GTK lists it.
        char* loaded = gtk_css_provider_to_string(bar.provider);
        const std::string text(loaded);
        g_free(loaded);
        for (const auto& [side, base] : {std::pair{"top", 6}, std::pair{"right", 12}}) {
            const std::string expected = std::string("padding-") + side + ": " +
                                         std::to_string(scaled_px(base, row.factor)) + "px;";
            EXPECT_NE(text.find(expected), std::string::npos) << expected;
        }
    }
}

// The top of the output's workspace rectangle moves down by the bar's exclusive zone: 48 at factor
// 1.0, then 72 at 1.5.
TEST(ApplyScale, ReservesTheScaledHeightOnTheOutput) {
    BarWindow bar;
    apply_scale(bar.provider, bar.window, 48, 1.0);
    gtk_window_present(bar.window);
    const auto probe = []() -> std::expected<int, std::string> {
        auto rect = harness::workspace_rect(harness::default_output());
        if (!rect) {
            return std::unexpected(rect.error());
        }
        return rect->y;
    };
    // Polls the probe against the expected value, so the compositor's update is awaited rather
    // than read once.
    auto top = harness::wait_for_value<int>(probe, 48);
    ASSERT_TRUE(top.has_value()) << top.error();
    EXPECT_EQ(*top, 48);

    apply_scale(bar.provider, bar.window, 48, 1.5);
    top = harness::wait_for_value<int>(probe, 72);
    ASSERT_TRUE(top.has_value()) << top.error();
    EXPECT_EQ(*top, 72);
}

namespace {

// Resident memory of this process and the part of it that GTK maps as shared memory for the
// buffers it hands to the compositor ("memfd:gdk-wayland"), in KiB.
struct MemoryUse {
    long resident_kib = 0;
    long shared_buffers_kib = 0;
};

// The VmRSS line holds the resident size in KiB after a 6-character prefix, and stol skips the
// spaces and stops at the unit; each maps line starts with start-end addresses in hex, so the
// first stoul stops at the dash, the second starts after it, and each mapping adds its length in
// KiB.
MemoryUse memory_use() {
    MemoryUse use;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            use.resident_kib = std::stol(line.substr(6));
        }
    }
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("memfd:gdk-wayland") == std::string::npos) {
            continue;
        }
        const unsigned long start = std::stoul(line, nullptr, 16);
        const unsigned long end = std::stoul(line.substr(line.find('-') + 1), nullptr, 16);
        use.shared_buffers_kib += static_cast<long>((end - start) / 1024);
    }
    return use;
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the resident size does not fall when blocks are freed, so only the shared
// buffers are checked there.
constexpr bool kResidentMemoryIsMeaningful = false; // freed blocks wait in ASan's quarantine
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentMemoryIsMeaningful = false;
#else
constexpr bool kResidentMemoryIsMeaningful = true;
#endif
#else
constexpr bool kResidentMemoryIsMeaningful = true;
#endif

} // namespace

// A daemon may change the scale over and over. Each change resizes the bar's surface, and each
// leaked buffer of that surface would cost at least 1280 x 48 x 4 bytes (240 KiB, the bar at
// scale 1.0 on the 1280-pixel output), so a bound of 32 KiB per change tells a leak from the
// noise of the allocator and of GTK's caches, which one full cycle of factors has filled first.
TEST(ApplyScale, RepeatedChangesOnAShownBarKeepNoMemory) {
    BarWindow bar;
    // Labels whose font follows the scale but whose height stays below the bar's at every
    // factor, so that the window takes exactly the scaled height each time.
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
    for (const auto& [text, style] :
         {std::pair{"Activity", "app-name"}, std::pair{"09:41", "clock-label"}}) {
        GtkWidget* label = gtk_label_new(text);
        gtk_widget_add_css_class(label, style);
        gtk_box_append(GTK_BOX(row), label);
    }
    gtk_window_set_child(bar.window, row);

    // Any other window on the output would be resized by the zone changes too.
    GListModel* toplevels = gtk_window_get_toplevels();
    ASSERT_EQ(g_list_model_get_n_items(toplevels), 1u) << "windows left by earlier tests";

    // As at activation: the first call leaves a window that is not shown yet alone.
    apply_scale(bar.provider, bar.window, 48, 1.0);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(bar.window)));
    gtk_window_present(bar.window);
    // Measuring starts only once the surface is mapped.
    ASSERT_TRUE(harness::pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(bar.window)); }));

    // The height of the window at its latest frame, so that every change is drawn (and handed
    // to the compositor) at its own size before the next one.
    struct Painted {
        GtkWidget* window;
        int height = 0;
    } painted{GTK_WIDGET(bar.window)};
    GdkFrameClock* clock =
        gdk_surface_get_frame_clock(gtk_native_get_surface(GTK_NATIVE(bar.window)));
    const gulong handler = g_signal_connect_swapped(
        clock, "after-paint",
        G_CALLBACK(+[](Painted* p) { p->height = gtk_widget_get_height(p->window); }), &painted);
    // Applies a factor and pumps until a frame has been painted at scaled_px(48, factor), so each
    // size reaches the compositor before the next change; a failure message lists every height
    // involved.
    const auto change_to = [&](double factor) {
        apply_scale(bar.provider, bar.window, 48, factor);
        const int height = scaled_px(48, factor);
        const bool drawn = harness::pump_until([&] {
            return gtk_widget_get_mapped(GTK_WIDGET(bar.window)) && painted.height == height;
        });
        EXPECT_TRUE(drawn) << "no frame at factor " << factor << ", last height " << painted.height
                           << " default " << bar.default_height() << " widget "
                           << gtk_widget_get_height(GTK_WIDGET(bar.window)) << " surface "
                           << gdk_surface_get_height(
                                  gtk_native_get_surface(GTK_NATIVE(bar.window)));
        return drawn;
    };

    // One cycle goes up, down, up and back to 1.0; it runs once before measuring so caches and the
    // allocator are filled and only growth over later cycles counts.
    const std::array<double, 4> cycle = {1.5, 1.0, 2.0, 1.0};
    for (double factor : cycle) {
        ASSERT_TRUE(change_to(factor));
    }
    const MemoryUse before = memory_use();
    // 8 cycles of 4 changes give 32 changes to spread the growth over.
    constexpr int kCycles = 8;
    for (int i = 0; i < kCycles; ++i) {
        for (double factor : cycle) {
            ASSERT_TRUE(change_to(factor));
        }
    }
    const MemoryUse after = memory_use();
    g_signal_handler_disconnect(clock, handler);

    constexpr long kChanges = kCycles * static_cast<long>(cycle.size());
    constexpr long kBoundKib = 32;
    // Integer division per change: growth of 1000 KiB over 32 changes gives 31 and passes, while
    // one leaked 240 KiB buffer per change gives at least 240 and fails.
    const long buffers_per_change =
        (after.shared_buffers_kib - before.shared_buffers_kib) / kChanges;
    EXPECT_LT(buffers_per_change, kBoundKib)
        << "shared buffers " << before.shared_buffers_kib << " -> " << after.shared_buffers_kib
        << " KiB over " << kChanges << " changes";
    // Skipped under AddressSanitizer, where freed memory is held back and the resident size keeps
    // rising.
    if (kResidentMemoryIsMeaningful) {
        const long resident_per_change = (after.resident_kib - before.resident_kib) / kChanges;
        EXPECT_LT(resident_per_change, kBoundKib)
            << "resident " << before.resident_kib << " -> " << after.resident_kib << " KiB over "
            << kChanges << " changes";
    }

    // The bar is back on screen with the zone of the last factor.
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(bar.window)));
    // The cycle ends at factor 1.0, so the workspace top returns to 48.
    const auto top = harness::wait_for_value<int>(
        []() -> std::expected<int, std::string> {
            auto rect = harness::workspace_rect(harness::default_output());
            if (!rect) {
                return std::unexpected(rect.error());
            }
            return rect->y;
        },
        48);
    ASSERT_TRUE(top.has_value()) << top.error();
    EXPECT_EQ(*top, 48);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // gtest has removed its own flags first; without a display connection no test can run, so main
    // exits with 1 at once.
    if (!gtk_init_check()) {
        std::fprintf(stderr, "components UI tests: no display (run them through the harness)\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
