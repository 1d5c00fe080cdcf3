/*
 * Tests run_event_loop against a FakeDaemon on a Unix socket, checking three things: the app log
 * lines the loop writes, the requests each connection sends, and the SharedState values the
 * replies and events leave behind. Each test scripts the six seed replies with script_seeds and
 * may then override some of them. It runs the loop on a LoopThread and waits on the log capture
 * for given lines before comparing. LoopThread's destructor requests stop and stops the daemon, so
 * each test ends with the loop joined. Most tests use fast_options with 30 ms pauses; three use
 * default options to time the real pauses and the five-second exchange bound.
 */
#include "quorvane/hud/event_loop.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <quorvane/hud/logging.hpp>
#include <quorvane/hud/testing/log_capture.hpp>
#include <quorvane/ipc/client.hpp>
#include <quorvane/testing/fake_daemon.hpp>
#include <quorvane/testing/wire.hpp>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace api = quorvane::api;
namespace ipc = quorvane::ipc;
namespace qlog = quorvane::hud::log;
using qlog::Level;
using qlog::testing::Capture;
using qlog::testing::Record;
using quorvane::hud::EventLoopOptions;
using quorvane::hud::SessionState;
using quorvane::hud::SharedState;
using quorvane::testing::EventScript;
using quorvane::testing::EventStep;
using quorvane::testing::FakeDaemon;
using quorvane::testing::Reply;
using Json = nlohmann::json;
namespace wire = quorvane::testing::wire;
using wire::kSessionId;

// The seed replies in wire form; the tests parse the same JSON with from_value to get the values
// the state must hold, so no expected field is restated by hand.
const Json kVolume = wire::volume_info(40, false, std::nullopt, 90);
const Json kBrightness = wire::brightness_info(70, true, true, false, 10);
const Json kDisplay = wire::display_state("mirror", "eDP-1", "HDMI-A-1");

// A session without a deadline that the daemon has already warned about.
Json warned_session() {
    Json session = wire::session_info("Minecraft", std::nullopt, true);
    session["state"] = "warned";
    return session;
}
// The snapshot carries one internet target, "dns", which HappyPath expects to stay first when an
// event later adds "http".
const Json kServiceState = wire::snapshot(warned_session(), {{"dns", true}});

// One fixed timestamp, so that a line built twice is the same line (and renders the same).
std::string event_line(const Json& payload) {
    return wire::event(payload, "2024-05-01T10:00:05.250+02:00");
}

// Only the percent varies; muted is false in every volume event these tests send.
std::string volume_event(int percent) {
    return event_line(wire::volume_changed(percent, false));
}

// The debug rendering that the loop logs for an event line.
std::string received(const std::string& line) {
    // The expected line is built by parsing the very line the daemon sends, so the tests follow
    // the event's own debug rendering; a line that fails to parse fails the test here.
    auto event = api::Event::from_json(line);
    EXPECT_TRUE(event.has_value()) << line;
    return "Received event: " + (event ? event->to_debug_string() : std::string());
}

// Gives each seed method one reply; a test that calls `on` again for a method after this replaces
// that reply, and a list of replies is handed out one per request in turn.
void script_seeds(FakeDaemon& daemon) {
    daemon.on("get_volume", Reply::ok(kVolume));
    daemon.on("get_brightness", Reply::ok(kBrightness));
    daemon.on("get_hud_scale", Reply::ok(1.5));
    daemon.on("get_display_state", Reply::ok(kDisplay));
    daemon.on("service_state", Reply::ok(kServiceState));
    daemon.on("subscribe_events", Reply::ok());
}

// The order in which the loop sends its requests on a connection; the tests also use its size of
// six to count requests, e.g. 2 * 6 = 12 after one reconnect.
const std::vector<std::string> kSeedMethods = {"get_volume",    "get_brightness",
                                               "get_hud_scale", "get_display_state",
                                               "service_state", "subscribe_events"};

// Short pauses keep reconnecting tests fast; the exchange deadline is the same five seconds that
// SilentDaemonHitsTheFiveSecondBound expects from the defaults.
EventLoopOptions fast_options() {
    EventLoopOptions options;
    options.connect_retry_pause = 30ms;
    options.subscribe_retry_pause = 30ms;
    options.stream_retry_pause = 30ms;
    options.exchange_deadline = 5s;
    return options;
}

// Runs the loop on its own thread; stopping ends the daemon's connections so the
// loop reaches its next pause and returns.
class LoopThread {
public:
    // Tests read the loop's writes through their own `state`, so the copy captured here must share
    // its cells with it.
    LoopThread(fs::path path, SharedState state, EventLoopOptions options,
               FakeDaemon* daemon = nullptr)
        : daemon_(daemon),
          thread_([path = std::move(path), state, options](std::stop_token stop) mutable {
              // Hands the jthread's token to the loop, so request_stop in the destructor reaches
              // the loop's pauses.
              options.stop = stop;
              auto result = quorvane::hud::run_event_loop(path, state, options);
              // A stopped loop returns a value; an error result fails the test from this thread.
              EXPECT_TRUE(result.has_value());
          }) {}
    // Stop is requested before the daemon hangs up, so the loop, once its connection ends, finds
    // the stop at its next pause instead of reconnecting; join comes last. Without a daemon the
    // loop is waiting between connect attempts and the token alone ends it.
    ~LoopThread() {
        thread_.request_stop();
        if (daemon_ != nullptr) {
            daemon_->stop();
        }
        thread_.join();
    }

private:
    // Null when nothing serves the path, as in the refused-connection and path-escaping tests.
    FakeDaemon* daemon_;
    // Declared after daemon_, so daemon_ is set before the thread starts running in the
    // constructor.
    std::jthread thread_;
};

// A record without its target, so whole log sequences compare with == and gtest prints failing
// lines through operator<<.
struct Line {
    Level level;
    std::string message;
    bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Line& line) {
    return os << qlog::level_label(line.level) << " " << line.message;
}

std::vector<Line> lines_of(const std::vector<Record>& records) {
    std::vector<Line> out;
    for (const auto& r : records) {
        // Every record is also checked to come from the app target.
        EXPECT_EQ(r.target, qlog::kApp) << r.message;
        out.push_back({r.level, r.message});
    }
    return out;
}

// Counts by prefix; a full message passed as the prefix also counts any longer message starting
// with it.
std::size_t count(const std::vector<Record>& records, std::string_view prefix) {
    return static_cast<std::size_t>(std::count_if(
        records.begin(), records.end(), [&](auto& r) { return r.message.starts_with(prefix); }));
}

// Waits until `n` records start with `prefix`.
bool wait_lines(const Capture& capture, std::string_view prefix, std::size_t n,
                std::chrono::milliseconds timeout = 10s) {
    // Returns false on timeout, so an ASSERT_TRUE fails rather than hangs when a line never comes.
    return capture.wait_until([&](const auto& records) { return count(records, prefix) >= n; },
                              timeout);
}

// Polls until `done` holds: an event is logged just before it is applied.
template <class F> bool eventually(F done, std::chrono::milliseconds timeout = 5s) {
    // Sleeps 1 ms between checks and gives up once the deadline has passed.
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::vector<Line> first_lines(const Capture& capture, std::size_t n) {
    auto lines = lines_of(capture.records());
    // Fewer than n records leave the list shorter, which is why callers assert its size first.
    if (lines.size() > n) {
        lines.resize(n);
    }
    return lines;
}

// The requests of one connection: (id, method, params).
std::vector<std::tuple<std::uint64_t, std::string, Json>> requests_on(const FakeDaemon& daemon,
                                                                      std::size_t connection) {
    std::vector<std::tuple<std::uint64_t, std::string, Json>> out;
    for (const auto& line : daemon.received()) {
        if (line.connection == connection) {
            // The id is read from the raw bytes, since the tests check that ids restart at 1 on
            // each connection.
            const Json j = Json::parse(line.bytes);
            out.emplace_back(j.at("request_id").get<std::uint64_t>(), line.method, line.params);
        }
    }
    return out;
}

void expect_seed_requests(const FakeDaemon& daemon, std::size_t connection) {
    const auto requests = requests_on(daemon, connection);
    ASSERT_EQ(requests.size(), kSeedMethods.size()) << "connection " << connection;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Seed requests are numbered 1 to 6 in the order of kSeedMethods.
        EXPECT_EQ(std::get<0>(requests[i]), i + 1);
        EXPECT_EQ(std::get<1>(requests[i]), kSeedMethods[i]);
        // No seed request carries params.
        EXPECT_EQ(std::get<2>(requests[i]), nullptr);
    }
}

class EventLoop : public ::testing::Test {
protected:
    // A write to a socket the daemon has closed would otherwise raise SIGPIPE and end the test
    // process; ignored, the write fails and the loop sees an error.
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
    Capture capture_{"trace"};
};

TEST_F(EventLoop, HappyPathSeedsThenAppliesEvents) {
    FakeDaemon daemon;
    script_seeds(daemon);
    const std::string internet = event_line(wire::internet_status_changed("http", false));
    daemon.set_events(
        {.steps = {EventStep::line(volume_event(55), 50ms), EventStep::line(internet, 10ms)}});
    SharedState state;
    LoopThread loop(daemon.path(), state, fast_options(), &daemon);
    // Two "Received event" lines mean both scripted events were read.
    ASSERT_TRUE(wait_lines(capture_, "Received event", 2));

    const std::string connecting = "Connecting to quorvaned at \"" + daemon.path().string() + "\"";
    // Only the volume, brightness and scale seeds produce a log line; the display and state seeds
    // add none.
    const std::vector<Line> expected = {
        {Level::Info, connecting},
        {Level::Info, "Connected to quorvaned"},
        {Level::Debug, "Got initial volume: 40%"},
        {Level::Debug, "Got initial brightness: 70% (available=true)"},
        {Level::Debug, "Seeded HUD scale factor factor=1.5"},
        {Level::Debug, received(volume_event(55))},
        {Level::Debug, received(internet)},
    };
    // Asking for 100 lines compares the whole log, which is shorter.
    EXPECT_EQ(first_lines(capture_, 100), expected);
    expect_seed_requests(daemon, 0);
    // One connection: nothing in this run caused a reconnect.
    EXPECT_EQ(daemon.connection_count(), 1u);

    // Polled because the last event is logged just before it is applied.
    ASSERT_TRUE(eventually([&] { return state.internet_status().size() == 2; }));
    auto volume = api::VolumeInfo::from_value(kVolume);
    ASSERT_TRUE(volume.has_value());
    // A volume event changes only percent and muted; the other fields stay as seeded.
    volume->percent = 55;
    EXPECT_EQ(state.volume_info(), *volume);
    EXPECT_EQ(state.brightness_info(), api::BrightnessInfo::from_value(kBrightness).value());
    EXPECT_EQ(state.display_state(), api::DisplayState::from_value(kDisplay).value());
    EXPECT_EQ(state.scale_factor(), 1.5);
    // "dns" comes from the seeded snapshot; "http" is not found in the list, so
    // update_internet_target appends it.
    EXPECT_EQ(state.internet_status(),
              (std::vector<api::InternetStatusView>{{"dns", true}, {"http", false}}));
    // The seeded session was warned on the daemon's side; the bar shows it as active.
    const SessionState view = state.session_state();
    // A full state turns any current session into Active regardless of its wire state; remaining
    // is empty because the session has no deadline, so remaining_until returns nullopt.
    const auto* active = std::get_if<SessionState::Active>(&view.value);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->label, "Minecraft");
    EXPECT_EQ(active->session_id.to_string(), kSessionId);
    EXPECT_EQ(active->remaining, std::nullopt);
}

TEST_F(EventLoop, EventsInTheSubscriptionReplyReadAreAllApplied) {
    FakeDaemon daemon;
    script_seeds(daemon);
    // Steps without a pause go out in the same write as the subscription reply.
    daemon.set_events({.steps = {EventStep::line(volume_event(1)), EventStep::line(volume_event(2)),
                                 EventStep::line(volume_event(3))}});
    SharedState state;
    LoopThread loop(daemon.path(), state, fast_options(), &daemon);
    // All three events arrive with the reply to subscribe_events and must each be logged, in
    // order.
    ASSERT_TRUE(wait_lines(capture_, "Received event", 3));
    std::vector<std::string> got;
    for (const auto& r : capture_.records()) {
        if (r.message.starts_with("Received event")) {
            got.push_back(r.message);
        }
    }
    EXPECT_EQ(got, (std::vector<std::string>{received(volume_event(1)), received(volume_event(2)),
                                             received(volume_event(3))}));
    // The last of the three wins; the seed made volume_info non-empty, so the dereference is
    // valid.
    EXPECT_TRUE(eventually([&] { return state.volume_info()->percent == 3; }));
}

TEST_F(EventLoop, UnknownEventTagEndsTheConnection) {
    FakeDaemon daemon;
    script_seeds(daemon);
    const std::string unknown = event_line({{"type", "brand_new_event"}});
    daemon.set_events({.steps = {EventStep::line(volume_event(55)), EventStep::line(unknown),
                                 EventStep::line(volume_event(66))}});
    SharedState state;
    LoopThread loop(daemon.path(), state, fast_options(), &daemon);
    ASSERT_TRUE(wait_lines(capture_, "Connected to quorvaned", 2));
    // Twelve requests mean the loop reconnected and sent the full seed round again.
    ASSERT_TRUE(daemon.wait_for_requests(2 * kSeedMethods.size()));

    const auto parse_error = api::Event::from_json(unknown);
    ASSERT_FALSE(parse_error.has_value());
    const std::string stream_error =
        "Event stream error: " + ipc::IpcError::json(parse_error.error()).to_string();
    const auto lines = lines_of(capture_.records());
    const auto error_at = std::find(lines.begin(), lines.end(), Line{Level::Error, stream_error});
    ASSERT_NE(error_at, lines.end()) << stream_error;
    // The error follows the last event read and is followed directly by the next connect attempt.
    EXPECT_EQ(*(error_at - 1), (Line{Level::Debug, received(volume_event(55))}));
    EXPECT_EQ((error_at + 1)->message.rfind("Connecting to quorvaned at ", 0), 0u);
    // The line after the unknown one was lost with the connection.
    for (const auto& line : lines) {
        EXPECT_NE(line.message, received(volume_event(66)));
    }
    expect_seed_requests(daemon, 0);
    ASSERT_TRUE(daemon.wait_for_requests(2 * kSeedMethods.size()));
    EXPECT_EQ(requests_on(daemon, 1).size(), kSeedMethods.size());
}

TEST_F(EventLoop, CloseAfterVolumeSeedFailsTheRestAndResubscribes) {
    FakeDaemon daemon;
    script_seeds(daemon);
    // First connection: volume answered, then the daemon hangs up. Second: the volume
    // seed fails, which must leave the first connection's record in place.
    daemon.on("get_volume", {Reply::ok(kVolume), Reply::err("internal", "no mixer")});
    // The first brightness request makes the daemon hang up; on the second connection it is
    // answered.
    daemon.on("get_brightness", {Reply::close(), Reply::ok(kBrightness)});
    SharedState state;
    LoopThread loop(daemon.path(), state, fast_options(), &daemon);
    ASSERT_TRUE(wait_lines(capture_, "Connected to quorvaned", 2));
    ASSERT_TRUE(wait_lines(capture_, "Failed to get initial volume", 1));

    // Expected layout: connect, connected, volume seed, four failed seeds, failed subscribe (0 to
    // 7), then the second attempt's connect, connected and failed volume seed (8 to 10).
    const auto lines = first_lines(capture_, 11);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[2], (Line{Level::Debug, "Got initial volume: 40%"}));
    // Only the request that met the hang-up reports "Connection closed"; for the later ones the
    // test fixes just the prefix and a non-empty reason.
    EXPECT_EQ(lines[3], (Line{Level::Warn, "Failed to get initial brightness: Connection closed"}));
    const char* const failed[] = {
        "Failed to get initial HUD scale: ", "Failed to get initial display state: ",
        "Failed to get initial state: "};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[4 + i].level, Level::Warn);
        EXPECT_TRUE(lines[4 + i].message.starts_with(failed[i])) << lines[4 + i];
        EXPECT_GT(lines[4 + i].message.size(), std::string_view(failed[i]).size());
    }
    // A failed subscription is logged at Error, unlike the seed failures at Warn.
    EXPECT_EQ(lines[7].level, Level::Error);
    EXPECT_TRUE(lines[7].message.starts_with("Failed to subscribe: ")) << lines[7];
    EXPECT_TRUE(lines[8].message.starts_with("Connecting to quorvaned at ")) << lines[8];
    EXPECT_EQ(lines[9], (Line{Level::Info, "Connected to quorvaned"}));
    EXPECT_EQ(lines[10],
              (Line{Level::Warn, "Failed to get initial volume: Server error: no mixer"}));

    // Only the two requests went out before the hang-up.
    const auto first = requests_on(daemon, 0);
    // After the hang-up no further request went out on that connection.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(std::get<1>(first[1]), "get_brightness");
    // Two requests on the first connection plus a full seed round on the second.
    ASSERT_TRUE(daemon.wait_for_requests(2 + kSeedMethods.size()));
    expect_seed_requests(daemon, 1);
    // The failed volume seed on the second connection left the first connection's value in place.
    EXPECT_EQ(state.volume_info(), api::VolumeInfo::from_value(kVolume).value());
}

TEST_F(EventLoop, ScaleSeedIsLoggedAsReceivedAndAppliedClamped) {
    struct Row {
        std::string ok;                    // the reply's "ok" content as the daemon writes it
        std::optional<std::string> logged; // DEBUG line, or none when the seed fails
        double factor;
    };
    // The log shows the factor as received; the state holds it after clamp_scale_factor: 10
    // becomes 4.0, 0.25 becomes 0.5, an infinity 1.0. A quoted "1.5" is not a number, so the seed
    // fails and the state keeps its initial 1.0.
    const Row rows[] = {
        {"2", "Seeded HUD scale factor factor=2.0", 2.0},
        {"10", "Seeded HUD scale factor factor=10.0", 4.0},
        {"0.25", "Seeded HUD scale factor factor=0.25", 0.5},
        {R"("1.5")", std::nullopt, 1.0},
        // Too large for a double: received as an infinity, which the state refuses.
        {"1e400", "Seeded HUD scale factor factor=inf", 1.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ok);
        // Cleared per row, so the counts below cover this row only.
        capture_.clear();
        FakeDaemon daemon;
        script_seeds(daemon);
        // The client does not compare request ids, so one fixed id serves.
        daemon.on("get_hud_scale", Reply::raw(R"({"request_id":0,"api_version":1,"result":{"ok":)" +
                                              row.ok + "}}\n"));
        SharedState state;
        {
            LoopThread loop(daemon.path(), state, fast_options(), &daemon);
            // The loop is joined at the end of this block, so the records and the state read below
            // are final for the row.
            ASSERT_TRUE(daemon.wait_for_requests(kSeedMethods.size()));
        }
        const auto records = capture_.records();
        if (row.logged) {
            EXPECT_EQ(count(records, *row.logged), 1u);
        } else {
            ASSERT_EQ(count(records, "Failed to get initial HUD scale: JSON error: "), 1u);
        }
        // A seed line appears only when the reply parsed.
        EXPECT_EQ(count(records, "Seeded HUD scale factor"), row.logged ? 1u : 0u);
        EXPECT_EQ(state.scale_factor(), row.factor);
    }
}

// The three tests below run with the real pauses and bound.

TEST_F(EventLoop, RefusedConnectionIsRetriedEveryTwoSeconds) {
    // A socket that is bound but does not listen refuses connections. Both the
    // socket and its directory go away with the test, also when it fails.
    struct Bound {
        // The process id keeps concurrent runs of the test binary from sharing a directory.
        fs::path dir = fs::temp_directory_path() / ("qhud-refused-" + std::to_string(::getpid()));
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ~Bound() {
            ::close(fd);
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } bound;
    fs::create_directories(bound.dir);
    // The quote in the file name also checks that the connecting line escapes it.
    const fs::path path = bound.dir / "quo\"rvaned.sock";
    const int fd = bound.fd;
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than sun_path, leaving room for the terminator.
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    // A direct connect yields the exact error text the loop's warning must contain.
    const auto refused = ipc::IpcClient::connect(path);
    ASSERT_FALSE(refused.has_value());
    SharedState state;
    std::chrono::steady_clock::time_point second_attempt;
    {
        LoopThread loop(path, state, EventLoopOptions{});
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(wait_lines(capture_, "Connecting to quorvaned at", 2, 5s));
        second_attempt = std::chrono::steady_clock::now();
        // The default retry pause of about two seconds must lie between the two attempts, with
        // slack for scheduling.
        EXPECT_GE(second_attempt - start, 1900ms);
        EXPECT_LT(second_attempt - start, 3500ms);
    }
    const std::string connecting =
        "Connecting to quorvaned at \"" + bound.dir.string() + "/quo\\\"rvaned.sock\"";
    const std::vector<Line> expected = {
        {Level::Info, connecting},
        {Level::Warn, "Failed to connect to quorvaned: " + refused.error().to_string()},
        {Level::Info, connecting},
    };
    EXPECT_EQ(first_lines(capture_, 3), expected);
    // No reply ever arrived, so every cell version is still zero.
    EXPECT_EQ(state.versions(), quorvane::hud::CellVersions{});
}

TEST_F(EventLoop, ShutdownThenCloseReconnectsAfterTwoSeconds) {
    FakeDaemon daemon;
    script_seeds(daemon);
    const std::string shutdown = event_line(wire::shutdown());
    // With close_after, the daemon hangs up after the shutdown line, which the loop reports as a
    // stream error.
    daemon.set_events({.steps = {EventStep::line(shutdown, 20ms)}, .close_after = true});
    SharedState state;
    LoopThread loop(daemon.path(), state, EventLoopOptions{}, &daemon);
    ASSERT_TRUE(wait_lines(capture_, "Event stream error", 1, 5s));
    const auto versions_after_shutdown = state.versions();
    ASSERT_TRUE(daemon.wait_for_requests(kSeedMethods.size() + 1, 5s));

    const auto lines = lines_of(capture_.records());
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[5], (Line{Level::Debug, received(shutdown)}));
    EXPECT_EQ(lines[6], (Line{Level::Error, "Event stream error: Connection closed"}));
    EXPECT_TRUE(lines[7].message.starts_with("Connecting to quorvaned at ")) << lines[7];
    // The shutdown event itself changed nothing.
    EXPECT_EQ(versions_after_shutdown.session, 1u);
    EXPECT_EQ(versions_after_shutdown.scale, 1u);
    EXPECT_EQ(versions_after_shutdown.volume, 1u);

    // The new connection starts its request ids again at 1, after the 2 s pause.
    const auto received_lines = daemon.received();
    // Index 5 is the last request of connection 0 (subscribe_events), index 6 the first of
    // connection 1.
    const auto& subscribe = received_lines[kSeedMethods.size() - 1];
    const auto& next = received_lines[kSeedMethods.size()];
    EXPECT_EQ(next.connection, 1u);
    EXPECT_EQ(next.method, "get_volume");
    EXPECT_EQ(Json::parse(next.bytes).at("request_id"), 1);
    // The reconnect waits the default pause of about two seconds after the stream ends.
    EXPECT_GE(next.at - subscribe.at, 2000ms);
    EXPECT_LT(next.at - subscribe.at, 3500ms);
}

TEST_F(EventLoop, SilentDaemonHitsTheFiveSecondBound) {
    FakeDaemon daemon;
    script_seeds(daemon);
    // The first get_volume gets no reply at all, so only the exchange deadline ends it.
    daemon.on("get_volume", {Reply::silent(), Reply::ok(kVolume)});
    SharedState state;
    LoopThread loop(daemon.path(), state, EventLoopOptions{}, &daemon);
    ASSERT_TRUE(daemon.wait_for_requests(1));
    // Timed from when the daemon received the request, so the window around five seconds excludes
    // connect time.
    const auto asked = daemon.received().at(0).at;
    ASSERT_TRUE(wait_lines(capture_, "Failed to get initial volume", 1, 8s));
    const auto gave_up = std::chrono::steady_clock::now();
    EXPECT_GE(gave_up - asked, 4900ms);
    EXPECT_LT(gave_up - asked, 6500ms);
    ASSERT_TRUE(wait_lines(capture_, "Connected to quorvaned", 2, 5s));
    const auto reconnected = std::chrono::steady_clock::now();
    // The reconnect does not follow at once: at least 900 ms pass after the timeout.
    EXPECT_GE(reconnected - gave_up, 900ms);

    const std::string timed_out =
        ipc::IpcError::io(std::make_error_code(std::errc::timed_out)).to_string();
    const std::string connecting = "Connecting to quorvaned at \"" + daemon.path().string() + "\"";
    const auto lines = first_lines(capture_, 9);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], (Line{Level::Info, connecting}));
    EXPECT_EQ(lines[1], (Line{Level::Info, "Connected to quorvaned"}));
    EXPECT_EQ(lines[2], (Line{Level::Warn, "Failed to get initial volume: " + timed_out}));
    // The client refuses the rest of the exchanges on that connection at once, each
    // with its own I/O error, as after a broken connection.
    const std::pair<Level, std::string_view> rest[] = {
        {Level::Warn, "Failed to get initial brightness: "},
        {Level::Warn, "Failed to get initial HUD scale: "},
        {Level::Warn, "Failed to get initial display state: "},
        {Level::Warn, "Failed to get initial state: "},
        {Level::Error, "Failed to subscribe: "},
    };
    for (std::size_t i = 0; i < std::size(rest); ++i) {
        const Line& line = lines[3 + i];
        EXPECT_EQ(line.level, rest[i].first) << line;
        EXPECT_TRUE(line.message.starts_with(std::string(rest[i].second) + "IO error: ")) << line;
    }
    // The ninth line is the second connect attempt.
    EXPECT_EQ(lines[8], (Line{Level::Info, connecting}));
    // Nothing more was sent on the connection that timed out.
    EXPECT_EQ(requests_on(daemon, 0).size(), 1u);
}

// The first line of every attempt shows the path quoted, with quotes, backslashes
// and control characters escaped and bytes that are not UTF-8 in hexadecimal.
TEST_F(EventLoop, ConnectingLineShowsThePathEscaped) {
    const std::pair<std::string, std::string> rows[] = {
        {"/run/user/1000/quorvaned/quorvaned.sock", "\"/run/user/1000/quorvaned/quorvaned.sock\""},
        {"/tmp/a \"b\"\\c", R"("/tmp/a \"b\"\\c")"},
        {"/tmp/line\nbreak\ttab\r", R"("/tmp/line\nbreak\ttab\r")"},
        {std::string("/tmp/esc\x1b\x7f", 10), R"("/tmp/esc\u{1b}\u{7f}")"},
        {"/tmp/gr\xc3\xbc\xc3\x9f/\xe2\x82\xac", "\"/tmp/gr\xc3\xbc\xc3\x9f/\xe2\x82\xac\""},
        {"/tmp/\xff\xfe", R"("/tmp/\xFF\xFE")"},
        // A cut sequence, an overlong form and an encoded surrogate are not UTF-8.
        {"/tmp/\xe2\x82x", R"("/tmp/\xE2\x82x")"},
        {"/tmp/\xc0\xaf", R"("/tmp/\xC0\xAF")"},
        {"/tmp/\xed\xa0\x80", R"("/tmp/\xED\xA0\x80")"},
        {"", "\"\""},
    };
    for (const auto& [path, rendered] : rows) {
        SCOPED_TRACE(rendered);
        capture_.clear();
        {
            // Nothing serves most of these paths, so the loop keeps retrying until the LoopThread
            // stops it through its token alone.
            LoopThread loop(path, SharedState(), fast_options());
            // Only the first attempt's line is checked; later retries are ignored.
            ASSERT_TRUE(wait_lines(capture_, "Connecting to quorvaned at", 1, 5s));
        }
        const auto lines = first_lines(capture_, 1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], (Line{Level::Info, "Connecting to quorvaned at " + rendered}));
    }
}

} // namespace
