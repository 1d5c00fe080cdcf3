// The quorvane-hud program itself inside the headless compositor, against the scripted fake
// daemon: its log, its layer surface as the compositor reports it, its pixels, and what it
// sends when the pointer clicks and drags.

#include "bar_process.hpp"
#include "drag_pointer.hpp"
#include "drag_trace.hpp"
#include "quorvane/hud/harness/harness.hpp"
#include "quorvane/hud/testing/glib_messages.hpp"
#include "quorvane/testing/fake_daemon.hpp"
#include "quorvane/testing/wire.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

#ifndef QUORVANE_HUD_BINARY
#error "QUORVANE_HUD_BINARY must name the program under test"
#endif

namespace quorvane::hud {
namespace {

using namespace std::chrono_literals;
using harness::Image;
using harness::Rect;
using harness::Rgb;
using quorvane::testing::EventScript;
using quorvane::testing::EventStep;
using quorvane::testing::FakeDaemon;
using quorvane::testing::Reply;
using testing::ChildProcess;
using testing::contains;
namespace wire = quorvane::testing::wire;

// Colours of the stylesheet as they reach the screen.
constexpr Rgb kEndActivity{191, 97, 106}; // .destructive-action background
constexpr Rgb kCancel{216, 222, 233};     // prompt button background
constexpr Rgb kHighlight{136, 192, 208};  // slider highlight, --color-info

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// Bounding box of the pixels in `area` that satisfy `match` (width 0 when none).
Rect bbox(const Image& image, Rect area, const std::function<bool(Rgb)>& match) {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (int y = std::max(0, area.y); y < std::min(image.height, area.y + area.height); ++y) {
        for (int x = std::max(0, area.x); x < std::min(image.width, area.x + area.width); ++x) {
            if (match(image.at(x, y))) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0) {
        return Rect{};
    }
    return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The columns of `area` that hold a pixel satisfying `match`, as runs of neighbouring columns
// from left to right, each {first column, width}: on a line of text, one run per glyph.
std::vector<std::pair<int, int>> column_runs(const Image& image, Rect area,
                                             const std::function<bool(Rgb)>& match) {
    std::vector<std::pair<int, int>> runs;
    for (int x = std::max(0, area.x); x < std::min(image.width, area.x + area.width); ++x) {
        bool hit = false;
        for (int y = std::max(0, area.y); !hit && y < std::min(image.height, area.y + area.height);
             ++y) {
            hit = match(image.at(x, y));
        }
        if (!hit) {
            continue;
        }
        if (!runs.empty() && runs.back().first + runs.back().second == x) {
            ++runs.back().second;
        } else {
            runs.emplace_back(x, 1);
        }
    }
    return runs;
}

// Icons are drawn in pure white; the labels' secondary text colour is not quite white.
bool is_white(Rgb c) {
    return c.r >= 250 && c.g >= 250 && c.b >= 250;
}
bool is_reddish(Rgb c) {
    return c.r > c.g + 30 && c.r > c.b + 30;
}

// Height of the bar drawn from the top edge: rows whose right-most pixels (the bar's own
// padding, whichever part of a wide row is clipped) have the bar's colour.
int painted_height(const Image& image) {
    const int x = image.width - 3;
    Rgb bar = image.at(x, 2);
    int y = 0;
    while (y < image.height && near(image.at(x, y), bar, 2)) {
        ++y;
    }
    return y;
}

Image shot(const std::string& output = harness::default_output()) {
    auto image = harness::screenshot(output);
    EXPECT_TRUE(image.has_value()) << (image ? "" : image.error());
    return image ? *image : Image{};
}

Image crop(const Image& image, Rect r) {
    Image out;
    out.width = r.width;
    out.height = r.height;
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            out.pixels.push_back(image.at(x, y));
        }
    }
    return out;
}

bool same_pixels(const Image& a, const Image& b) {
    return a.pixels == b.pixels;
}

// Polls screenshots until `done` holds for one, or the timeout passes.
std::optional<Image> wait_for_shot(const std::function<bool(const Image&)>& done,
                                   std::chrono::milliseconds timeout = 5s,
                                   const std::string& output = harness::default_output()) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto image = harness::screenshot(output);
        if (image && done(*image)) {
            return *image;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(100ms);
    }
}

// Waits until the bar's area of the screen holds still (the first frames and the first refresh
// tick are over): two screenshots 600 ms apart with the same pixels there.
// A running countdown never holds still: `left` false leaves the left half out.
std::optional<Image> wait_until_settled(int bar_height = 48,
                                        const std::string& output = harness::default_output(),
                                        bool left = true) {
    const Rect area = left ? Rect{0, 0, 1280, bar_height} : Rect{640, 0, 640, bar_height};
    Image previous;
    auto deadline = std::chrono::steady_clock::now() + 8s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto image = harness::screenshot(output);
        if (image && !previous.pixels.empty() && image->at(2, 2) != Rgb{} &&
            crop(*image, area).pixels == crop(previous, area).pixels) {
            return *image;
        }
        if (image) {
            previous = *image;
        }
        std::this_thread::sleep_for(600ms);
    }
    ADD_FAILURE() << "the bar did not settle";
    return std::nullopt;
}

// Arguments that make the bar log a trace line ("Refresh tick") at each refresh tick, every
// 500 ms, and a debug line for each event it receives ("Received event: ...").
const std::vector<std::string> kLogTicks = {"--log-level", "info,quorvane_hud::app=trace"};
constexpr const char* kTick = "Refresh tick";
constexpr const char* kReceived = "Received event: ";

// Waits until the bar (started with kLogTicks) has begun `count` more refresh ticks.
bool wait_for_ticks(ChildProcess& bar, std::size_t count, std::chrono::milliseconds timeout = 20s) {
    return bar.wait_for_count(kTick, bar.count_lines(kTick) + count, timeout);
}

// The picture of a bar started with kLogTicks once it shows what its refresh ticks applied:
// a screenshot in which `ready` holds, then another one with the same pixels in `area`, taken
// after the bar has begun two more refresh ticks. The bar's own main loop ran in between, long
// enough to draw what the first of those ticks changed, however busy the machine is.
std::optional<Image> wait_for_steady_frame(ChildProcess& bar, Rect area,
                                           const std::function<bool(const Image&)>& ready,
                                           std::chrono::milliseconds timeout = 30s,
                                           const std::string& output = harness::default_output()) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string last = "no screenshot";
    while (std::chrono::steady_clock::now() < deadline) {
        auto first = harness::screenshot(output);
        if (!first || !ready(*first)) {
            last = first ? "not ready, painted height " + std::to_string(painted_height(*first))
                         : first.error();
            std::this_thread::sleep_for(100ms);
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!wait_for_ticks(bar, 2, std::max(left, 0ms))) {
            last = "no two more refresh ticks logged in time";
            break;
        }
        auto second = harness::screenshot(output);
        if (second && ready(*second) && crop(*second, area).pixels == crop(*first, area).pixels) {
            return *second;
        }
        last = "still changing";
    }
    ADD_FAILURE() << "the bar did not settle: " << last;
    return std::nullopt;
}

bool painted_height_is(const Image& image, int height) {
    return painted_height(image) == height;
}

bool wait_for_workspace(const std::string& output, Rect expected,
                        std::chrono::milliseconds timeout = 8s) {
    auto last = harness::wait_for_value<Rect>([&] { return harness::workspace_rect(output); },
                                              expected, timeout);
    if (!last || *last != expected) {
        ADD_FAILURE() << "workspace on " << output << " is "
                      << (last ? harness::to_string(*last) : last.error()) << ", expected "
                      << harness::to_string(expected);
        return false;
    }
    return true;
}

// Lets the daemon send its next held event and waits until the bar (started with kLogTicks) has
// received it.
bool release_next_event(FakeDaemon& daemon, ChildProcess& bar) {
    const std::size_t received = bar.count_lines(kReceived);
    daemon.release_events();
    if (!bar.wait_for_count(kReceived, received + 1, 20s)) {
        ADD_FAILURE() << "the bar did not receive the next event";
        return false;
    }
    return true;
}

// Releases the next held event, a change of the scale to `factor`, and waits until the bar has
// applied it (its log line), the compositor leaves the windows the rows below `height`, and the
// screen shows the bar `height` rows tall, holding still right of the middle (the countdown on
// the left never does).
std::optional<Image> next_scale(FakeDaemon& daemon, ChildProcess& bar, std::string_view factor,
                                int height) {
    const std::string applying =
        fmt::format("Applying HUD scale factor={} height={}", factor, height);
    const std::size_t applied = bar.count_lines(applying);
    if (!release_next_event(daemon, bar)) {
        return std::nullopt;
    }
    if (!bar.wait_for_count(applying, applied + 1, 20s)) {
        ADD_FAILURE() << "no \"" << applying << "\" in the log";
        return std::nullopt;
    }
    if (!wait_for_workspace(harness::default_output(), Rect{0, height, 1280, 720 - height}, 20s)) {
        return std::nullopt;
    }
    return wait_for_steady_frame(bar, Rect{640, 0, 640, height},
                                 [height](const Image& i) { return painted_height_is(i, height); });
}

std::vector<quorvane::testing::ReceivedLine> requests_for(const FakeDaemon& daemon,
                                                          const std::string& method) {
    std::vector<quorvane::testing::ReceivedLine> out;
    for (auto& line : daemon.received()) {
        if (line.method == method) {
            out.push_back(line);
        }
    }
    return out;
}

bool wait_for_method(const FakeDaemon& daemon, const std::string& method, std::size_t count = 1,
                     std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (requests_for(daemon, method).size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// GLib and GTK print their warnings and criticals on standard error
// ("(quorvane-hud:42): Gtk-CRITICAL **: ..."): one from the bar fails the test that caused it,
// apart from those GTK prints on its own under the headless compositor.
void expect_no_glib_warnings(const ChildProcess& bar) {
    for (const auto& line : bar.err_lines()) {
        const auto message = testing::parse_printed_message(line);
        EXPECT_TRUE(!message || testing::is_known_toolkit_message(message->domain, message->level,
                                                                  message->text))
            << "the bar printed: " << line;
    }
}

class BarProgramTest : public ::testing::Test {
protected:
    void TearDown() override {
        stop_bars();
        daemon_.reset();
    }

    // Stops every bar started so far, after checking what it printed on standard error.
    void stop_bars() {
        for (const auto& bar : bars_) {
            expect_no_glib_warnings(*bar);
        }
        bars_.clear();
    }

    // A daemon that answers every seed: no session, volume 30 %, brightness unavailable,
    // scale `scale`, the bar on the first output.
    FakeDaemon& start_daemon(double scale = 1.0, nlohmann::json snapshot = wire::snapshot(),
                             nlohmann::json display = wire::display_state("single_internal",
                                                                          harness::default_output(),
                                                                          std::nullopt)) {
        daemon_ = std::make_unique<FakeDaemon>();
        daemon_->on("get_volume", Reply::ok(wire::volume_info(30, false)));
        daemon_->on("get_brightness", Reply::ok(wire::brightness_info(50, false, false, false)));
        daemon_->on("get_hud_scale", Reply::ok(scale));
        daemon_->on("get_display_state", Reply::ok(display));
        daemon_->on("service_state", Reply::ok(snapshot));
        daemon_->on("subscribe_events", Reply::ok(nullptr));
        daemon_->set_fallback(Reply::ok(nullptr));
        return *daemon_;
    }

    // Starts the program with `args`, and `env` added to its environment; every daemon exchange
    // goes to the fake daemon unless `socket` says otherwise.
    ChildProcess& start_bar(std::vector<std::string> args = {},
                            std::optional<std::string> socket = std::nullopt,
                            std::map<std::string, std::optional<std::string>> env = {}) {
        std::vector<std::string> argv = {QUORVANE_HUD_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string path = socket    ? *socket
                           : daemon_ ? daemon_->path().string()
                                     : (harness::scratch_dir() / "none.sock").string();
        env.insert(
            {{"QUORVANE_SOCKET", path}, {"NO_COLOR", "1"}, {"QUORVANE_HUD_LOG", std::nullopt}});
        bars_.push_back(std::make_unique<ChildProcess>(argv, std::move(env)));
        return *bars_.back();
    }

    std::unique_ptr<FakeDaemon> daemon_;
    std::vector<std::unique_ptr<ChildProcess>> bars_;
};

const Rect kScreen{0, 0, 1280, 720};
const Rect kBelowBar48{0, 48, 1280, 672};

TEST_F(BarProgramTest, StartsWithoutDaemonAndRetriesEveryTwoSeconds) {
    auto& bar = start_bar({}, (harness::scratch_dir() / "absent.sock").string());
    ASSERT_TRUE(wait_for_workspace(harness::default_output(), kBelowBar48));
    // Three whole attempts: the third attempt's WARN line may lag its INFO line.
    ASSERT_TRUE(bar.wait_for_count("Failed to connect to quorvaned", 3, 8s)) << bar.out_text();

    auto lines = bar.out_lines();
    ASSERT_GE(lines.size(), 4u);
    const std::regex line_format(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ( INFO| WARN|DEBUG|ERROR|TRACE) (\S+): (.*)$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, line_format)) << lines[0];
    EXPECT_EQ(m[1], " INFO");
    EXPECT_EQ(m[2], "quorvane_hud");
    EXPECT_EQ(m[3], "Starting Quorvane HUD");
    ASSERT_TRUE(std::regex_match(lines[1], m, line_format)) << lines[1];
    EXPECT_EQ(m[2], "quorvane_hud::app");
    EXPECT_EQ(m[3], "Applying HUD scale factor=1.0 height=48");

    // Each attempt is a Connecting/Failed pair, two seconds apart.
    const std::string expected_path =
        fmt::format("\"{}\"", (harness::scratch_dir() / "absent.sock").string());
    std::vector<double> attempt_times;
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
        if (!std::regex_match(lines[i], m, line_format) ||
            m[3] != "Connecting to quorvaned at " + expected_path) {
            continue;
        }
        EXPECT_EQ(m[1], " INFO");
        std::smatch next;
        ASSERT_TRUE(std::regex_match(lines[i + 1], next, line_format));
        EXPECT_EQ(next[1], " WARN");
        EXPECT_EQ(next[3], "Failed to connect to quorvaned: IO error: No such file or directory");
        attempt_times.push_back(std::stod(lines[i].substr(17, 9))); // seconds of the minute
    }
    ASSERT_GE(attempt_times.size(), 3u);
    for (std::size_t i = 1; i < attempt_times.size(); ++i) {
        double gap = attempt_times[i] - attempt_times[i - 1];
        if (gap < 0) {
            gap += 60;
        }
        EXPECT_NEAR(gap, 2.0, 0.3);
    }
    EXPECT_EQ(bar.err_text(), "");

    // The initial contents: the bar along the top edge, painting exactly the 48 pixels it
    // reserves.
    Image image = shot();
    EXPECT_EQ(painted_height(image), 48);
    EXPECT_FALSE(near(image.at(2, 100), image.at(2, 2), 2));
}

TEST_F(BarProgramTest, OptionsStayOutOfTheToolkitAndPlaceTheBar) {
    struct Row {
        std::vector<std::string> args;
        Rect workspace;
        int painted_top; // rows the bar paints from the top edge; 0: not checked
    };
    const std::vector<Row> rows = {
        {{"-s", "/nonexistent/q.sock", "-l", "debug", "-a", "bottom", "--height", "40"},
         Rect{0, 0, 1280, 680},
         0},
        // Lower than the buttons: the bar still keeps to the 30 rows it reserves.
        {{"--anchor", "Bottom", "--height=30"}, Rect{0, 30, 1280, 690}, 30},
        {{"--height", "0"}, kScreen, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        auto& bar = start_bar(row.args, (harness::scratch_dir() / "absent.sock").string());
        EXPECT_TRUE(wait_for_workspace(harness::default_output(), row.workspace));
        if (row.painted_top > 0) {
            EXPECT_TRUE(wait_for_shot([&](const Image& i) {
                            return painted_height(i) == row.painted_top;
                        }).has_value());
        }
        EXPECT_TRUE(bar.wait_for_line(contains("Connecting to quorvaned"), 5s));
        stop_bars();
        ASSERT_TRUE(wait_for_workspace(harness::default_output(), kScreen));
    }
    // -l debug took effect and -s chose the event connection's path.
    auto& bar = start_bar({"-s", "/nonexistent/q.sock", "-l", "debug"});
    EXPECT_TRUE(
        bar.wait_for_line(contains("Connecting to quorvaned at \"/nonexistent/q.sock\""), 5s));
    EXPECT_TRUE(bar.wait_for_line(contains("DEBUG quorvane_hud::volume: Failed to connect"), 5s));
}

TEST_F(BarProgramTest, SocketOptionServesOnlyTheEventConnection) {
    auto& from_env = start_daemon();
    FakeDaemon from_option;
    from_option.on("subscribe_events", Reply::ok(nullptr));
    from_option.set_fallback(Reply::ok(nullptr));
    auto& bar = start_bar({"--socket", from_option.path().string()});
    ASSERT_TRUE(bar.wait_for_line(
        contains("Connecting to quorvaned at \"" + from_option.path().string() + "\""), 5s));
    ASSERT_TRUE(wait_for_method(from_option, "subscribe_events"));
    // The seeds went over the option's path; the build-time status queries over the variable's.
    EXPECT_EQ(requests_for(from_option, "get_volume").size(), 1u);
    EXPECT_EQ(requests_for(from_env, "get_volume").size(), 1u);
    EXPECT_EQ(requests_for(from_env, "get_brightness").size(), 1u);
    EXPECT_TRUE(requests_for(from_env, "subscribe_events").empty());
    stop_bars(); // the bar goes before the daemon it is connected to
}

TEST_F(BarProgramTest, SessionWarningAndEndFromTheDaemon) {
    auto& daemon = start_daemon();
    const auto started = wire::event(wire::session_started("Chess", 600, true));
    const auto warned = wire::event(wire::warning_issued(45, "critical", std::nullopt));
    const auto ended = wire::event(wire::session_ended());
    daemon.set_events(
        EventScript{{EventStep::line(started, 4000ms), EventStep::line(warned, 3000ms),
                     EventStep::line(ended, 3000ms)}});
    auto& bar = start_bar();
    ASSERT_TRUE(wait_for_workspace(harness::default_output(), kBelowBar48));
    ASSERT_TRUE(bar.wait_for_line(contains("Connected to quorvaned"), 5s));

    // No session: the bar holds still.
    const Rect left{0, 0, 400, 48};
    const Rect middle{400, 0, 480, 48};
    auto settled = wait_until_settled();
    ASSERT_TRUE(settled.has_value());
    Image idle = *settled;
    EXPECT_EQ(bbox(idle, middle, is_reddish).width, 0);

    // The session: another label and a countdown that changes the left part every second.
    auto in_session = wait_for_shot(
        [&](const Image& i) { return !same_pixels(crop(i, left), crop(idle, left)); });
    ASSERT_TRUE(in_session.has_value());
    std::this_thread::sleep_for(1200ms);
    EXPECT_FALSE(same_pixels(crop(shot(), left), crop(*in_session, left)));
    EXPECT_EQ(bbox(shot(), middle, is_reddish).width, 0);

    // The critical warning: the banner with its red text appears in the middle.
    auto banner =
        wait_for_shot([&](const Image& i) { return bbox(i, middle, is_reddish).width > 0; });
    ASSERT_TRUE(banner.has_value());

    // The end: back to exactly the idle picture on the left, banner gone.
    auto back = wait_for_shot([&](const Image& i) {
        return same_pixels(crop(i, left), crop(idle, left)) &&
               bbox(i, middle, is_reddish).width == 0;
    });
    EXPECT_TRUE(back.has_value());
}

// The close button is the right-most white icon of the bar.
std::optional<std::pair<int, int>> close_button_centre(const Image& image, int bar_height) {
    Rect icon = bbox(image, Rect{1280 - bar_height, 0, bar_height, bar_height}, is_white);
    if (icon.width == 0) {
        return std::nullopt;
    }
    return std::pair{icon.x + icon.width / 2, icon.y + icon.height / 2};
}

TEST_F(BarProgramTest, CloseButtonWithoutSessionLogsOut) {
    auto& daemon = start_daemon();
    auto& bar = start_bar();
    ASSERT_TRUE(wait_for_workspace(harness::default_output(), kBelowBar48));
    ASSERT_TRUE(bar.wait_for_line(contains("Connected to quorvaned"), 5s));
    auto settled = wait_until_settled();
    ASSERT_TRUE(settled.has_value());
    auto centre = close_button_centre(*settled, 48);
    ASSERT_TRUE(centre.has_value());
    ASSERT_TRUE(harness::click(centre->first, centre->second));
    ASSERT_TRUE(wait_for_method(daemon, "logout"));
    auto logout = requests_for(daemon, "logout");
    ASSERT_EQ(logout.size(), 1u);
    EXPECT_TRUE(logout[0].params.is_null());
    EXPECT_TRUE(bar.wait_for_line(contains("INFO quorvane_hud::app: Requesting logout"), 1s));
    EXPECT_TRUE(requests_for(daemon, "stop_current").empty());
}

TEST_F(BarProgramTest, ConfirmationPromptCancelsOrEndsTheActivity) {
    // sway reports no layer surface's keyboard interactivity: the widget tests read the
    // prompt's keyboard mode back instead.
    auto& daemon = start_daemon(1.0, wire::snapshot(wire::session_info("Chess", 600, true)));
    auto& bar = start_bar({"--log-level", "info,quorvane_hud::app=debug"});
    ASSERT_TRUE(wait_for_workspace(harness::default_output(), kBelowBar48));
    ASSERT_TRUE(bar.wait_for_line(contains("Connected to quorvaned"), 5s));
    auto settled = wait_until_settled(48, harness::default_output(), false); // session shown
    ASSERT_TRUE(settled.has_value());
    auto centre = close_button_centre(*settled, 48);
    ASSERT_TRUE(centre.has_value());
    const Rect below{0, 48, 1280, 672};

    ASSERT_TRUE(harness::click(centre->first, centre->second));
    auto open = wait_for_shot([&](const Image& i) {
        return bbox(i, below, [](Rgb c) { return c == kEndActivity; }).width > 0;
    });
    ASSERT_TRUE(open.has_value()) << "the prompt did not open";
    auto align = bar.wait_for_line(contains("Aligning confirm popover"), 1s);
    ASSERT_TRUE(align.has_value());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        *align, m,
        std::regex(R"(factor=1\.0 content_w=(\d+) chrome=28 button_w=(\d+) offset=(-?\d+)$)")))
        << *align;
    int content_w = std::stoi(m[1]), button_w = std::stoi(m[2]), offset = std::stoi(m[3]);
    EXPECT_EQ(offset, (button_w - (content_w + 28)) / 2);
    // The prompt opens below the button and ends at its right edge, inside the screen.
    Rect end_button = bbox(*open, below, [](Rgb c) { return c == kEndActivity; });
    Rect cancel = bbox(*open, below, [](Rgb c) { return c == kCancel; });
    ASSERT_GT(cancel.width, 0);
    EXPECT_LT(cancel.x, end_button.x);
    EXPECT_LE(end_button.x + end_button.width, 1280);
    EXPECT_GE(end_button.x + end_button.width, centre->first);

    // Cancel closes the prompt and sends nothing.
    ASSERT_TRUE(harness::click(cancel.x + cancel.width / 2, cancel.y + cancel.height / 2));
    ASSERT_TRUE(wait_for_shot([&](const Image& i) {
        return bbox(i, below, [](Rgb c) { return c == kEndActivity; }).width == 0;
    }));
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(requests_for(daemon, "stop_current").empty());
    EXPECT_TRUE(requests_for(daemon, "logout").empty());

    // End activity closes it and asks for a graceful stop.
    ASSERT_TRUE(harness::click(centre->first, centre->second));
    open = wait_for_shot([&](const Image& i) {
        return bbox(i, below, [](Rgb c) { return c == kEndActivity; }).width > 0;
    });
    ASSERT_TRUE(open.has_value());
    end_button = bbox(*open, below, [](Rgb c) { return c == kEndActivity; });
    ASSERT_TRUE(
        harness::click(end_button.x + end_button.width / 2, end_button.y + end_button.height / 2));
    ASSERT_TRUE(wait_for_method(daemon, "stop_current"));
    auto stops = requests_for(daemon, "stop_current");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].params, nlohmann::json({{"mode", "graceful"}}));
    EXPECT_TRUE(bar.wait_for_line(contains("INFO quorvane_hud::app: Requesting end session"), 1s));
    EXPECT_TRUE(wait_for_shot([&](const Image& i) {
        return bbox(i, below, [](Rgb c) { return c == kEndActivity; }).width == 0;
    }));
}

// The rest of the slider's trough, right of the knob: rgba(255, 255, 255, 0.2) over the bar.
constexpr Rgb kTrough{83, 83, 82};

bool sent_volume(const FakeDaemon& daemon, int percent) {
    const auto sets = requests_for(daemon, "set_volume");
    return std::any_of(sets.begin(), sets.end(), [&](const auto& line) {
        return line.params.value("percent", -1) == percent;
    });
}

// The slider's worker sends a value once 50 ms passed without a newer one. A drag whose motions
// reach the bar at a steady pace sends one set_volume, with the last value. When the machine is
// busy the motions can reach the bar, or the bar handle them, further apart than that: the bar's
// libwayland trace shows when it dispatched each motion and drew the moved slider, which bounds
// how far apart the slider's values came, and so how many commands the worker may send (a value
// that GTK repeats a frame later may go out twice).
TEST_F(BarProgramTest, SliderDragSendsOneSetVolume) {
    auto& daemon = start_daemon();
    auto& bar = start_bar({"--log-level", "debug"}, std::nullopt,
                          {{"WAYLAND_DEBUG", std::string("client")}});
    ASSERT_TRUE(wait_for_workspace(harness::default_output(), kBelowBar48));
    ASSERT_TRUE(bar.wait_for_line(contains("Got initial volume: 30%"), 5s)) << bar.out_text();
    ASSERT_TRUE(wait_until_settled().has_value());
    // The highlight runs from the trough's start to the knob at 30 %.
    auto image = wait_for_shot([](const Image& i) {
        return bbox(i, Rect{640, 0, 640, 48}, [](Rgb c) { return c == kHighlight; }).width > 5;
    });
    ASSERT_TRUE(image.has_value());
    Rect highlight = bbox(*image, Rect{640, 0, 640, 48}, [](Rgb c) { return c == kHighlight; });
    Rect trough = bbox(*image, Rect{640, highlight.y, 640, highlight.height},
                       [](Rgb c) { return c == kTrough; });
    ASSERT_GT(trough.width, 0);
    // From the knob in 4-pixel steps while the value stays below 100, then past the trough's
    // end: the last motion takes the slider to 100. (Each motion moves the knob, so the bar
    // draws a frame for each.)
    int x = highlight.x + highlight.width + 2;
    int y = highlight.y + highlight.height / 2;
    const int trough_end = trough.x + trough.width;
    std::vector<std::pair<int, int>> path;
    for (int px = x; px < trough_end - 16; px += 4) {
        path.emplace_back(px, y);
    }
    path.emplace_back(trough_end + 24, y);
    ASSERT_TRUE(testing::drag(path, 15ms));
    ASSERT_TRUE(wait_for_method(daemon, "set_volume", 1, 20s));
    // The last value goes out last, and nothing after it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!sent_volume(daemon, 100) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(600ms);
    auto sets = requests_for(daemon, "set_volume");
    std::string sent;
    for (const auto& set : sets) {
        sent += " " + set.params.dump();
    }
    const auto pauses = testing::drag_pauses(testing::read_drag_trace(bar.err_lines()), 50ms);
    std::printf("slider drag: %s; set_volume:%s\n", pauses.to_string().c_str(), sent.c_str());
    ASSERT_EQ(pauses.motions, path.size() - 1) << pauses.to_string();
    ASSERT_GE(sets.size(), 1u);
    EXPECT_LE(sets.size(), pauses.most_sends) << "sent:" << sent << "; " << pauses.to_string();
    // The values rise; one may go out twice in a row (its repeat), no more.
    int previous = 30;
    int times = 0;
    std::size_t values = 0;
    for (const auto& set : sets) {
        const int percent = set.params.at("percent").get<int>();
        times = percent == previous ? times + 1 : 1;
        values += percent == previous ? 0 : 1;
        EXPECT_GE(percent, previous) << "sent:" << sent;
        EXPECT_LE(times, 2) << "sent:" << sent;
        previous = percent;
    }
    EXPECT_LE(values, pauses.most_values) << "sent:" << sent << "; " << pauses.to_string();
    EXPECT_EQ(sets.back().params.at("percent"), 100) << "sent:" << sent;
    // Nothing but the trace on the bar's standard error: no toolkit warning.
    for (const auto& line : bar.err_lines()) {
        EXPECT_TRUE(testing::is_trace_line(line)) << line;
    }
}

// The glyphs of the remaining time ("MM:SS" in --color-info, more than 300 s left): the first
// glyph of that colour from the left and those that follow it closely.
std::vector<std::pair<int, int>> countdown_glyphs(const Image& image, int bar_height) {
    constexpr Rgb kInfo{136, 192, 208};
    auto runs = column_runs(image, Rect{0, 0, image.width, bar_height},
                            [&](Rgb c) { return c == kInfo; });
    std::vector<std::pair<int, int>> glyphs;
    for (const auto& run : runs) {
        if (!glyphs.empty() && run.first - (glyphs.back().first + glyphs.back().second) > 16) {
            break;
        }
        glyphs.push_back(run);
    }
    return glyphs;
}

TEST_F(BarProgramTest, ScaleChangesResizeTheBarAndItsIconsWithinTheOutput) {
    // A session with a 60-character label, then a warning, connectivity shown. At 2.0 the row
    // fits the 1280-pixel output only with its label and warning shortened; once brightness
    // shows too it is wider than the output even so.
    const std::string label = "Mathematics homework with the extra exercises of chapter ten";
    auto& daemon = start_daemon(
        1.0, wire::snapshot(wire::session_info(label, 600, true), {{"dns", true}, {"https", true}}));
    daemon.on("get_brightness", Reply::err("internal", "No backlight yet"));
    const auto warned = wire::warning_issued(590, "warn", std::string("Save your work"));
    // Each event goes out once the test has checked what the one before it did.
    daemon.set_events(
        EventScript{{EventStep::held_line(wire::event(warned)),
                     EventStep::held_line(wire::event(wire::hud_scale_changed(2.0))),
                     EventStep::held_line(wire::event(wire::brightness_changed(50, false))),
                     EventStep::held_line(wire::event(wire::hud_scale_changed(3.0))),
                     EventStep::held_line(wire::event(wire::hud_scale_changed(1.5))),
                     EventStep::held_line(wire::event(wire::hud_scale_changed(1.0)))}});
    // The pointer away from the bar: no hover or tooltip in the pictures compared below.
    ASSERT_TRUE(harness::move_pointer(640, 600));
    auto& bar = start_bar(kLogTicks);
    ASSERT_TRUE(wait_for_workspace(harness::default_output(), kBelowBar48));
    ASSERT_TRUE(bar.wait_for_line(contains("Connected to quorvaned"), 5s));
    // It subscribes once it has its first state.
    ASSERT_TRUE(wait_for_method(daemon, "subscribe_events", 1, 20s));
    // The countdown never holds still: only the right half is compared.
    auto settled = wait_for_steady_frame(bar, Rect{640, 0, 640, 48},
                                         [](const Image& i) { return painted_height_is(i, 48); });
    ASSERT_TRUE(settled.has_value());
    Image one = *settled;
    int height_one = painted_height(one);
    Rect icon_one = bbox(one, Rect{1280 - 48, 0, 48, 48}, is_white);
    // The label's first letter, at the start of the row.
    auto letters_one = column_runs(one, Rect{0, 0, 200, 48}, is_white);
    ASSERT_FALSE(letters_one.empty());

    // The warning, shown for a few refresh ticks at 1.0, then the factor 2.0.
    ASSERT_TRUE(release_next_event(daemon, bar));
    ASSERT_TRUE(wait_for_ticks(bar, 3));
    settled = next_scale(daemon, bar, "2.0", 96);
    ASSERT_TRUE(settled.has_value());
    Image two = *settled;
    int height_two = painted_height(two);
    Rect icon_two = bbox(two, Rect{1280 - 192, 0, 192, 96}, is_white);
    ASSERT_GT(icon_one.width, 0);
    // The close icon is drawn at 40 pixels instead of 20: its glyph doubles.
    EXPECT_NEAR(icon_two.width, 2 * icon_one.width, 2);
    EXPECT_NEAR(icon_two.height, 2 * icon_one.height, 2);
    RecordProperty("painted_height_1", height_one);
    RecordProperty("painted_height_2", height_two);
    std::printf("bar height painted: factor 1.0 -> %d px (exclusive zone 48), factor 2.0 -> %d px "
                "(exclusive zone 96)\n",
                height_one, height_two);
    // The stylesheet's minimum sizes are taller than the zone; the bar still paints no row of
    // the windows below it.
    EXPECT_EQ(height_one, 48);
    EXPECT_EQ(height_two, 96);
    // The label is shortened at its end: its first letter is where it was, twice as large.
    auto letters_two = column_runs(two, Rect{0, 0, 400, 96}, is_white);
    ASSERT_FALSE(letters_two.empty());
    EXPECT_NEAR(letters_two[0].first, 2 * letters_one[0].first, 2);
    EXPECT_NEAR(letters_two[0].second, 2 * letters_one[0].second, 2);
    // The remaining time is whole: two digits, the colon, two digits.
    auto countdown = countdown_glyphs(two, 96);
    ASSERT_EQ(countdown.size(), 5u) << "the remaining time is not whole on screen";
    EXPECT_GT(countdown[0].first, letters_two[0].first);

    // With brightness shown the row is wider than the output even with its texts shortened:
    // the bar stays as wide as the output, keeps its end with the close button and its start
    // with the remaining time; the label is down to its ellipsis.
    constexpr Rgb kBrightnessHighlight{235, 203, 139}; // --color-warning
    ASSERT_TRUE(release_next_event(daemon, bar));
    auto wide = wait_for_shot(
        [&](const Image& i) {
            return bbox(i, Rect{640, 0, 640, 96}, [&](Rgb c) { return c == kBrightnessHighlight; })
                       .width > 0;
        },
        20s);
    ASSERT_TRUE(wide.has_value()) << "the brightness control never showed";
    settled = wait_for_steady_frame(bar, Rect{640, 0, 640, 96},
                                    [](const Image& i) { return painted_height_is(i, 96); });
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(painted_height(*settled), 96);
    EXPECT_EQ(bbox(*settled, Rect{1280 - 192, 0, 192, 96}, is_white), icon_two);
    auto countdown_wide = countdown_glyphs(*settled, 96);
    ASSERT_EQ(countdown_wide.size(), 5u) << "the remaining time is not whole on screen";
    EXPECT_GT(countdown_wide[0].first, 24); // the row's own padding is on screen before it
    for (std::size_t i = 0; i < 3; ++i) { // the minutes and the colon, unchanged
        EXPECT_EQ(countdown_wide[i].second, countdown[i].second) << "glyph " << i;
    }
    // After it (past the last glyph's antialiased edge) the root spacing shows the bar's own
    // background, as its end padding does: nothing of a cut item.
    const int after_countdown = countdown_wide.back().first + countdown_wide.back().second + 2;
    EXPECT_TRUE(settled->all_of(Rect{after_countdown, 0, 30, 96}, settled->at(1280 - 2, 48)));

    // At 3.0 much more is cut, controls included. A click on the remaining time, drawn over the
    // part of the row that lies there as allocated, reaches none of those controls.
    settled = next_scale(daemon, bar, "3.0", 144);
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(painted_height(*settled), 144);
    Rect icon_three = bbox(*settled, Rect{1280 - 288, 0, 288, 144}, is_white);
    EXPECT_NEAR(icon_three.width, 3 * icon_one.width, 3);
    auto countdown_three = countdown_glyphs(*settled, 144);
    ASSERT_EQ(countdown_three.size(), 5u) << "the remaining time is not whole on screen";
    const std::size_t sent_before = daemon.received().size();
    ASSERT_TRUE(harness::click(countdown_three[2].first, 72));
    // Long enough for the bar to handle the click (two refresh ticks of its main loop) and for
    // a slider's worker to send what it would.
    const auto handled_at = std::chrono::steady_clock::now() + 700ms;
    ASSERT_TRUE(wait_for_ticks(bar, 2));
    std::this_thread::sleep_until(handled_at);
    EXPECT_EQ(daemon.received().size(), sent_before) << daemon.received().back().method;
    ASSERT_TRUE(harness::move_pointer(640, 600));

    // At 1.5 the row fits again, its texts shortened.
    settled = next_scale(daemon, bar, "1.5", 72);
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(painted_height(*settled), 72);
    Rect icon_wide = bbox(*settled, Rect{1280 - 72, 0, 72, 72}, is_white);
    EXPECT_NEAR(icon_wide.width, 3 * icon_one.width / 2, 2);

    // Back at 1.0 the bar is its first size again.
    settled = next_scale(daemon, bar, "1.0", 48);
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(painted_height(*settled), 48);
    EXPECT_EQ(bbox(*settled, Rect{1280 - 48, 0, 48, 48}, is_white), icon_one);
}

TEST_F(BarProgramTest, DisplayStateMovesTheBarToTheNamedOutput) {
    auto second = harness::create_output();
    ASSERT_TRUE(second.has_value()) << second.error();
    start_daemon(1.0, wire::snapshot(),
                 wire::display_state("external_only", harness::default_output(), *second));
    auto& bar = start_bar();
    EXPECT_TRUE(wait_for_workspace(*second, Rect{1280, 48, 1280, 672}));
    EXPECT_TRUE(wait_for_workspace(harness::default_output(), kScreen));
    auto settled = wait_until_settled(48, *second);
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(painted_height(*settled), 48);
    EXPECT_TRUE(bar.wait_for_line(contains("Connected to quorvaned"), 1s));
}

TEST_F(BarProgramTest, SecondStartAddsASecondBarAndExitsZero) {
    auto& first = start_bar({}, (harness::scratch_dir() / "absent.sock").string());
    ASSERT_TRUE(wait_for_workspace(harness::default_output(), kBelowBar48));
    auto& second = start_bar({"--height", "30"}, (harness::scratch_dir() / "absent.sock").string());
    auto status = second.wait_exit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(second.wait_for_line(contains("Starting Quorvane HUD"), 1s));
    // The first process builds a second complete bar with its own options: two 48-pixel zones.
    EXPECT_TRUE(wait_for_workspace(harness::default_output(), Rect{0, 96, 1280, 624}));
    EXPECT_TRUE(first.wait_for_count("Applying HUD scale factor=1.0 height=48", 2, 2s));
}

} // namespace
} // namespace quorvane::hud

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!quorvane::hud::harness::inside_harness()) {
        std::fprintf(stderr, "this test runs inside the headless compositor harness\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
