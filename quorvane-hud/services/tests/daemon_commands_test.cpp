// The volume and brightness operations, the slider workers and the command actions against a
// scripted daemon.
#include "quorvane/hud/services/actions.hpp"
#include "quorvane/hud/services/brightness.hpp"
#include "quorvane/hud/services/slider_worker.hpp"
#include "quorvane/hud/services/volume.hpp"
#include "quorvane/hud/testing/log_capture.hpp"
#include "quorvane/testing/fake_daemon.hpp"
#include "quorvane/testing/wire.hpp"
#include "send_burst.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace quorvane;
using namespace quorvane::hud;
using namespace std::chrono_literals;
using quorvane::testing::FakeDaemon;
using quorvane::testing::Json;
using quorvane::testing::Reply;
using Clock = std::chrono::steady_clock;
using quorvane::hud::testing::send_burst;
namespace wire = quorvane::testing::wire;

namespace {

// Replies for the fake daemon. Tests read back only volume 40 with max_volume 80, and brightness
// 70 with auto available.
const Json kVolume = wire::volume_info(40, false, std::nullopt, 80);
const Json kBrightness = wire::brightness_info(70, true, true, false);
const Json kDisplay = wire::display_state("mirror", "eDP-1", "HDMI-A-1");

// A scripted daemon that the default socket path points at, and a log capture.
class DaemonTest : public ::testing::Test {
protected:
    // The functions under test connect through the default socket path, and this variable points
    // it at the fake daemon for each test.
    void SetUp() override { ::setenv("QUORVANE_SOCKET", daemon.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("QUORVANE_SOCKET"); }

    // Points the default socket path at a path where nothing listens.
    void without_daemon() {
        ::setenv("QUORVANE_SOCKET", (daemon.path().parent_path() / "absent.sock").c_str(), 1);
    }

    // The records of one level, waiting up to two seconds for at least `count` of them.
    std::vector<log::testing::Record> wait_records(log::Level level, std::size_t count) {
        // Keeps the records of one level, in capture order.
        auto matching = [level](const std::vector<log::testing::Record>& all) {
            std::vector<log::testing::Record> out;
            for (const auto& r : all) {
                if (r.level == level) {
                    out.push_back(r);
                }
            }
            return out;
        };
        // Records from worker or action threads can arrive late, so this waits for enough of them
        // and then reads the capture again.
        capture.wait_until([&](const auto& all) { return matching(all).size() >= count; }, 2s);
        return matching(capture.records());
    }

    FakeDaemon daemon;
    log::testing::Capture capture{"trace"};
};

// The exact line of a request with id 1, keys in the order the client writes them.
std::string request_line(std::string_view method, const Json& params) {
    // Every expected line uses request_id 1, which holds because each call opens a new connection.
    // Null params dump as null.
    return R"({"request_id":1,"api_version":1,"method":)" + Json(method).dump() + R"(,"params":)" +
           params.dump() + "}\n";
}

} // namespace

TEST_F(DaemonTest, StatusQueriesReturnTheDaemonsRecords) {
    daemon.on("get_volume", Reply::ok(kVolume));
    daemon.on("get_brightness", Reply::ok(kBrightness));

    const auto volume = volume::get_volume_status();
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->percent, 40);
    EXPECT_EQ(volume->restrictions.max_volume, 80);
    const auto brightness = brightness::get_brightness_status();
    ASSERT_TRUE(brightness.has_value());
    EXPECT_EQ(brightness->percent, 70);
    EXPECT_TRUE(brightness->auto_available);

    const auto received = daemon.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].bytes, request_line("get_volume", nullptr));
    EXPECT_EQ(received[1].bytes, request_line("get_brightness", nullptr));
    // Each query opened its own connection.
    EXPECT_NE(received[0].connection, received[1].connection);
    // Successful queries log nothing at any level.
    EXPECT_TRUE(capture.records().empty());
}

// Each status query logs its own failure under its module's target and gives none.
struct QueryFailureCase {
    const char* what;
    std::function<bool()> query; // true when the query returned a record
    const char* method;
    const char* target;
};

class StatusQueryFailure : public DaemonTest,
                           public ::testing::WithParamInterface<QueryFailureCase> {};

TEST_P(StatusQueryFailure, ConnectionFailureIsDebugAndCallFailureIsError) {
    const auto& c = GetParam();

    // The daemon's error message comes back after the "Server error: " prefix.
    daemon.on(c.method, Reply::err("internal", "backend gone"));
    EXPECT_FALSE(c.query());
    auto errors = wait_records(log::Level::Error, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].target, c.target);
    EXPECT_EQ(errors[0].message,
              std::string("Failed to get ") + c.what + ": Server error: backend gone");

    // An "ok" value that is not the record counts as a failed call.
    capture.clear();
    // A null ok value cannot be parsed as the record, so it gives a JSON error.
    daemon.on(c.method, Reply::ok(nullptr));
    EXPECT_FALSE(c.query());
    errors = wait_records(log::Level::Error, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(
        errors[0].message.starts_with(std::string("Failed to get ") + c.what + ": JSON error: "))
        << errors[0].message;

    capture.clear();
    without_daemon();
    EXPECT_FALSE(c.query());
    const auto records = capture.records();
    // An unreachable daemon gives exactly one record, at Debug rather than Error, under the
    // module's target.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::Debug);
    EXPECT_EQ(records[0].target, c.target);
    EXPECT_TRUE(records[0].message.starts_with(std::string("Failed to connect to quorvaned for ") +
                                               c.what + ": IO error: "))
        << records[0].message;
}

TEST_P(StatusQueryFailure, ASilentDaemonIsGivenUpAfterTheLimit) {
    const auto& c = GetParam();
    // A silent daemon never replies, so the query gives up after kToolkitWaitLimit. The bounds
    // allow 50 ms early and 1500 ms late.
    daemon.on(c.method, Reply::silent());
    const auto start = Clock::now();
    EXPECT_FALSE(c.query());
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, kToolkitWaitLimit - 50ms);
    EXPECT_LT(waited, kToolkitWaitLimit + 1500ms);
    const auto errors = wait_records(log::Level::Error, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(
        errors[0].message.starts_with(std::string("Failed to get ") + c.what + ": IO error: "))
        << errors[0].message;
}

// The name generator uses `what`, so the instances are named volume and brightness.
INSTANTIATE_TEST_SUITE_P(
    Components, StatusQueryFailure,
    ::testing::Values(
        QueryFailureCase{"volume", [] { return volume::get_volume_status().has_value(); },
                         "get_volume", "quorvane_hud::volume"},
        QueryFailureCase{"brightness",
                         [] { return brightness::get_brightness_status().has_value(); },
                         "get_brightness", "quorvane_hud::brightness"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(DaemonTest, CommandsSendTheirRequestAndReturnTheErrorText) {
    struct Row {
        std::function<CommandResult()> command;
        const char* method;
        Json params;
        Json ok_value;
    };
    // run_command drops the reply, yet the array reply further down still fails, so each reply is
    // parsed before it is dropped.
    const std::vector<Row> rows = {
        {[] { return volume::toggle_mute(); }, "toggle_mute", nullptr, kVolume},
        {[] { return volume::set_volume(30); }, "set_volume", {{"percent", 30}}, kVolume},
        {[] { return brightness::set_brightness(0); },
         "set_brightness",
         {{"percent", 0}},
         kBrightness},
        {[] { return brightness::set_auto_brightness(true); },
         "set_auto_brightness",
         {{"enabled", true}},
         kBrightness},
        {[] { return brightness::set_auto_brightness(false); },
         "set_auto_brightness",
         {{"enabled", false}},
         kBrightness},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method);
        // The daemon keeps its history across rows, so counts are taken relative to this point.
        const std::size_t before = daemon.received().size();
        daemon.on(row.method, Reply::ok(row.ok_value));
        EXPECT_TRUE(row.command().has_value());
        daemon.on(row.method, Reply::err("forbidden", "not now"));
        const auto failed = row.command();
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), "Server error: not now");
        daemon.on(row.method, Reply::ok(Json::array()));
        const auto wrong_record = row.command();
        ASSERT_FALSE(wrong_record.has_value());
        EXPECT_TRUE(wrong_record.error().starts_with("JSON error: ")) << wrong_record.error();

        const auto received = daemon.received();
        // Each of the three calls sent the identical request line.
        ASSERT_EQ(received.size(), before + 3);
        for (std::size_t i = before; i < received.size(); ++i) {
            EXPECT_EQ(received[i].bytes, request_line(row.method, row.params));
        }
    }
    // The commands log nothing themselves.
    EXPECT_TRUE(capture.records().empty());

    // toggle_mute connects with kToolkitWaitLimit, and an absent socket fails at once with an IO
    // error.
    without_daemon();
    const auto unreachable = volume::toggle_mute();
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_TRUE(unreachable.error().starts_with("IO error: ")) << unreachable.error();
}

namespace {

// A slider worker on its own thread, fed through its channel like the slider's handler does.
class WorkerThread {
public:
    // The sender lives in an optional so the destructor can close it before joining.
    explicit WorkerThread(void (*body)(SliderReceiver)) {
        auto [tx, rx] = make_slider_channel();
        tx_.emplace(std::move(tx));
        thread_ = std::thread(body, std::move(rx));
    }
    ~WorkerThread() {
        // Closing the sender makes the worker's receive return Closed so its loop ends. Joining
        // first would block forever.
        tx_.reset();
        thread_.join();
    }
    Clock::time_point send(std::uint8_t v) {
        tx_->send(v);
        // The time is taken after send, so it is never earlier than the value's own sent_at.
        return Clock::now();
    }

private:
    std::optional<SliderSender> tx_;
    std::thread thread_;
};

} // namespace

TEST_F(DaemonTest, VolumeWorkerSendsOneCommandPerPause) {
    daemon.on("set_volume", Reply::ok(kVolume));
    bool burst_done = false;
    // A loaded machine can spread the burst wider than the quiet time, and send_burst then gives
    // no time. Up to five attempts are made, each with a new worker.
    for (int attempt = 0; attempt < 5 && !burst_done; ++attempt) {
        const std::size_t before = daemon.received().size();
        WorkerThread worker(volume::volume_worker);
        const auto last = send_burst([&](std::uint8_t v) { return worker.send(v); }, {10, 20, 30});
        if (!last) {
            continue;
        }
        ASSERT_TRUE(daemon.wait_for_requests(before + 1));
        // Gives a wrongly split burst time to show up as a second request.
        std::this_thread::sleep_for(150ms); // room for a stray second request
        const auto received = daemon.received();
        ASSERT_EQ(received.size(), before + 1);
        EXPECT_EQ(received[before].bytes, request_line("set_volume", {{"percent", 30}}));
        // Only the last value goes out, and at least the 50 ms quiet time after it was sent.
        EXPECT_GE(received[before].at - *last, 50ms);
        EXPECT_LT(received[before].at - *last, 1s);
        burst_done = true;
    }
    ASSERT_TRUE(burst_done) << "no burst went out with gaps below the quiet time";

    const std::size_t before = daemon.received().size();
    WorkerThread worker(volume::volume_worker);
    worker.send(40);
    // A 60 ms pause exceeds the quiet time, so both values are sent, in order.
    std::this_thread::sleep_for(60ms);
    worker.send(50);
    ASSERT_TRUE(daemon.wait_for_requests(before + 2));
    const auto received = daemon.received();
    EXPECT_EQ(received[before].params, Json({{"percent", 40}}));
    EXPECT_EQ(received[before + 1].params, Json({{"percent", 50}}));
}

TEST_F(DaemonTest, WorkersLogTheirFailures) {
    daemon.on("set_volume", Reply::err("internal", "no mixer"));
    daemon.on("set_brightness", Reply::err("internal", "no backlight"));
    {
        WorkerThread volume_worker(volume::volume_worker);
        WorkerThread brightness_worker(brightness::brightness_worker);
        volume_worker.send(55);
        brightness_worker.send(66);
        // Both requests must have arrived before the scope closes the channels, since a value
        // still waiting is dropped with its channel.
        ASSERT_TRUE(daemon.wait_for_requests(2));
    }
    // The workers log after their reply, so the records are waited for rather than read at once.
    auto errors = wait_records(log::Level::Error, 2);
    ASSERT_EQ(errors.size(), 2u);
    std::vector<std::string> messages = {errors[0].message, errors[1].message};
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages[0], "Failed to set brightness: Server error: no backlight");
    EXPECT_EQ(messages[1], "Failed to set volume: Server error: no mixer");
    // Worker failures log under the app target, not the volume or brightness target.
    EXPECT_EQ(errors[0].target, "quorvane_hud::app");
    EXPECT_EQ(errors[1].target, "quorvane_hud::app");
}

TEST_F(DaemonTest, AClosedChannelDropsTheWaitingValue) {
    daemon.on("set_brightness", Reply::ok(kBrightness));
    { // the worker's channel closes right after the value, well before its 50 ms
        WorkerThread worker(brightness::brightness_worker);
        // The destructor closes the sender at once, so receive_until returns Closed and the
        // pending 25 is dropped.
        worker.send(25);
    }
    std::this_thread::sleep_for(150ms);
    // No connection is even attempted for the dropped value.
    EXPECT_EQ(daemon.connection_count(), 0u);
}

TEST(NextDisplayMode, SwapsMirrorAndExternalOnly) {
    using api::DisplayMode;
    EXPECT_EQ(next_display_mode(DisplayMode::Mirror), DisplayMode::ExternalOnly);
    EXPECT_EQ(next_display_mode(DisplayMode::ExternalOnly), DisplayMode::Mirror);
    // Only Mirror and ExternalOnly swap; SingleInternal stays as it is.
    EXPECT_EQ(next_display_mode(DisplayMode::SingleInternal), DisplayMode::SingleInternal);
}

TEST_F(DaemonTest, ActionsSendOneRequestEachOnTheirOwnConnection) {
    daemon.on("stop_current", Reply::ok(nullptr));
    daemon.on("logout", Reply::ok(Json::object()));
    daemon.on("set_display_mode", Reply::ok(kDisplay));

    // Actions return before their request goes out, so each is awaited in turn to keep the
    // received order fixed.
    request_stop_current(daemon.path());
    ASSERT_TRUE(daemon.wait_for_requests(1));
    request_logout(daemon.path());
    ASSERT_TRUE(daemon.wait_for_requests(2));
    request_next_display_mode(api::DisplayMode::Mirror);
    ASSERT_TRUE(daemon.wait_for_requests(3));
    request_next_display_mode(api::DisplayMode::ExternalOnly);
    ASSERT_TRUE(daemon.wait_for_requests(4));
    request_next_display_mode(api::DisplayMode::SingleInternal);
    ASSERT_TRUE(daemon.wait_for_requests(5));

    const auto received = daemon.received();
    // stop_current asks for a graceful stop, and Mirror is followed by external_only.
    EXPECT_EQ(received[0].bytes, request_line("stop_current", {{"mode", "graceful"}}));
    EXPECT_EQ(received[1].bytes, request_line("logout", nullptr));
    EXPECT_EQ(received[2].bytes, request_line("set_display_mode", {{"mode", "external_only"}}));
    EXPECT_EQ(received[3].bytes, request_line("set_display_mode", {{"mode", "mirror"}}));
    EXPECT_EQ(received[4].bytes, request_line("set_display_mode", {{"mode", "single_internal"}}));
    // Every action opened its own connection.
    EXPECT_EQ(daemon.connection_count(), 5u);

    // Only the two requests log, on the calling thread, before their thread starts.
    std::this_thread::sleep_for(50ms);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, log::Level::Info);
    EXPECT_EQ(records[0].target, "quorvane_hud::app");
    EXPECT_EQ(records[0].message, "Requesting end session");
    EXPECT_EQ(records[1].message, "Requesting logout");
}

TEST_F(DaemonTest, ActionFailuresAreLoggedWithTheActionName) {
    struct Row {
        const char* what;
        Reply reply;
        std::function<void()> start;
        std::string expected_prefix;
    };
    const std::vector<Row> rows = {
        {"logout refused", Reply::err("forbidden", "session locked"),
         [this] { request_logout(daemon.path()); },
         "Failed to send logout: Server error: session locked"},
        {"display state reply is null", Reply::ok(nullptr),
         [] { request_next_display_mode(api::DisplayMode::Mirror); },
         "Failed to send set_display_mode: JSON error: "},
        {"daemon closes the connection", Reply::close(),
         [this] { request_stop_current(daemon.path()); },
         "Failed to send stop_current: Connection closed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        capture.clear();
        // All three methods get the row's reply, whichever one the row's action calls.
        daemon.on("logout", row.reply);
        daemon.on("set_display_mode", row.reply);
        daemon.on("stop_current", row.reply);
        row.start();
        const auto errors = wait_records(log::Level::Error, 1);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].target, "quorvane_hud::app");
        EXPECT_TRUE(errors[0].message.starts_with(row.expected_prefix)) << errors[0].message;
    }
}

TEST_F(DaemonTest, AnActionWithoutDaemonLogsOneConnectionError) {
    without_daemon();
    request_next_display_mode(api::DisplayMode::Mirror);
    wait_records(log::Level::Error, 1);
    std::this_thread::sleep_for(50ms);
    const auto records = capture.records();
    // A failed connect in an action logs a single Error and no further record, unlike the status
    // queries, which log it at Debug.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::Error);
    EXPECT_TRUE(records[0].message.starts_with("Failed to connect to quorvaned: IO error: "))
        << records[0].message;
}
