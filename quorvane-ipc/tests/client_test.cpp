/*
 * Drives IpcClient against an in-process FakeDaemon and checks both directions of the wire: the
 * exact request bytes the daemon records, and how each reply line, event line, close or silence
 * turns into a result or an error. Most checks are parameterised tables whose rows pair a scripted
 * Reply or raw bytes with the expected text. The outcome helper reduces a result to that text,
 * with JSON errors collapsed to "JSON error". The later tests cover per-connection request ids,
 * connect failures, deadlines, and the move of a client into an EventStream by subscribe().
 */
#include "quorvane/ipc/client.hpp"
#include "quorvane/testing/fake_daemon.hpp"
#include "quorvane/testing/wire.hpp"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace quorvane::ipc {
namespace {

using namespace std::chrono_literals;
using testing::EventStep;
using testing::FakeDaemon;
using testing::Reply;
using Json = api::Json;
namespace wire = testing::wire;

// No minimum and a maximum of 90, so the get_volume row expects "40 max 90".
const Json kVolume = wire::volume_info(40, false, std::nullopt, 90);
// Auto-brightness is available but off, so the get_brightness row prints "70" with no " auto"
// suffix.
const Json kBrightness = wire::brightness_info(70, true, true, false);
// The secondary output is set, which the get_display_state row reads back.
const Json kDisplay = wire::display_state("mirror", "eDP-1", "HDMI-A-1");
// A default snapshot has policy_loaded true, hence "loaded" in the service_state row.
const Json kSnapshot = wire::snapshot();

// Gives a compact event line without a newline. Rows that send it with EventStep{} append their
// own terminator.
std::string volume_event(int percent) {
    return wire::event(wire::volume_changed(percent, false));
}

// Spells out the exact request bytes in the client's key order, ending in a newline. params is
// pasted verbatim. For example, (2, "logout", "null") gives
// {"request_id":2,"api_version":1,"method":"logout","params":null} and a newline.
std::string request_line(std::uint64_t id, std::string_view method, std::string_view params) {
    return R"({"request_id":)" + std::to_string(id) + R"(,"api_version":1,"method":")" +
           std::string(method) + R"(","params":)" + std::string(params) + "}\n";
}

IpcClient connect_to(const FakeDaemon& daemon,
                     std::optional<std::chrono::milliseconds> deadline = std::nullopt) {
    // A deadline of nullopt means the client waits without limit, as the deadline tests below rely
    // on.
    auto client = IpcClient::connect(daemon.path(), deadline);
    EXPECT_TRUE(client.has_value()) << client.error().to_string();
    return std::move(*client);
}

// An outcome in a form that tables can spell out: "ok:<value>" or the error's text (the reader's
// own wording of JSON errors is not pinned down, only their kind).
template <class T> std::string outcome(const IpcResult<T>& result) {
    // Non-JSON errors keep their full text, for example "Server error: <message>" or "IO error:
    // Broken pipe".
    if (!result) {
        return result.error().template is<IpcError::Json>() ? "JSON error"
                                                            : result.error().to_string();
    }
    // %.17g prints the shortest form that round-trips for these values: 1.25 gives "ok:1.25", 2.0
    // gives "ok:2" and 1e2 gives "ok:100".
    if constexpr (std::is_same_v<T, double>) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", *result);
        return std::string("ok:") + text;
    } else if constexpr (std::is_same_v<T, Json>) {
        // Json results are dumped compactly, for example "ok:null" for logout and
        // "ok:{\"stopped\":true}" for stop_current.
        return "ok:" + result->dump();
    } else {
        // Typed results such as the volume info collapse to "ok". Rows that need a field read it
        // in their own lambda instead.
        return "ok";
    }
}

// ---- the twelve operations: the request each writes and the result each reads

struct OperationCase {
    // Used both as the instance name and by PrintTo.
    const char* name;
    std::string method;
    // The "ok" value the daemon sends back.
    Json reply;
    // Calls one client operation and renders its result as text.
    std::function<std::string(IpcClient&)> run;
    // The exact bytes the daemon must have received, newline included.
    std::string expected_line;
    std::string expected_result;
};

// Makes gtest print a row by its name instead of dumping its bytes.
void PrintTo(const OperationCase& c, std::ostream* os) {
    *os << c.name;
}

class Operations : public ::testing::TestWithParam<OperationCase> {};

// Each row gets a fresh daemon and connection, so the single request always carries request_id 1.
TEST_P(Operations, WriteTheirExactRequestAndReadTheirResult) {
    const auto& c = GetParam();
    FakeDaemon daemon;
    daemon.on(c.method, Reply::ok(c.reply));
    auto client = connect_to(daemon);
    EXPECT_EQ(c.run(client), c.expected_result);
    // Waits until the daemon has recorded the line before reading received().
    ASSERT_TRUE(daemon.wait_for_requests(1));
    EXPECT_EQ(daemon.received().at(0).bytes, c.expected_line);
}

// Rows check that operations without arguments send null params, while stop_current with no
// argument still sends mode "graceful". set_volume(0) must be written as the integer 0. The last
// lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, Operations,
    ::testing::Values(
        OperationCase{"get_volume", "get_volume", kVolume,
                      [](IpcClient& c) {
                          // value_or(0) shows a missing maximum as 0.
                          auto r = c.get_volume();
                          return r ? std::to_string(r->percent) + " max " +
                                         std::to_string(r->restrictions.max_volume.value_or(0))
                                   : r.error().to_string();
                      },
                      R"({"request_id":1,"api_version":1,"method":"get_volume","params":null})"
                      "\n",
                      "40 max 90"},
        OperationCase{"service_state", "service_state", kSnapshot,
                      [](IpcClient& c) {
                          auto r = c.service_state();
                          return r ? std::string(r->policy_loaded ? "loaded" : "not loaded")
                                   : r.error().to_string();
                      },
                      request_line(1, "service_state", "null"), "loaded"},
        OperationCase{"stop_current",
                      "stop_current",
                      {{"stopped", true}},
                      [](IpcClient& c) { return outcome(c.stop_current()); },
                      request_line(1, "stop_current", R"({"mode":"graceful"})"),
                      R"(ok:{"stopped":true})"},
        OperationCase{"logout", "logout", nullptr, [](IpcClient& c) { return outcome(c.logout()); },
                      request_line(1, "logout", "null"), "ok:null"},
        OperationCase{"set_volume_zero_is_an_integer", "set_volume", kVolume,
                      [](IpcClient& c) { return outcome(c.set_volume(0)); },
                      request_line(1, "set_volume", R"({"percent":0})"), "ok"},
        OperationCase{"toggle_mute", "toggle_mute", kVolume,
                      [](IpcClient& c) { return outcome(c.toggle_mute()); },
                      request_line(1, "toggle_mute", "null"), "ok"},
        OperationCase{"get_brightness", "get_brightness", kBrightness,
                      [](IpcClient& c) {
                          auto r = c.get_brightness();
                          return r ? std::to_string(r->percent) + (r->auto_enabled ? " auto" : "")
                                   : r.error().to_string();
                      },
                      request_line(1, "get_brightness", "null"), "70"},
        OperationCase{"get_hud_scale", "get_hud_scale", 1.25,
                      [](IpcClient& c) { return outcome(c.get_hud_scale()); },
                      request_line(1, "get_hud_scale", "null"), "ok:1.25"},
        OperationCase{"get_display_state", "get_display_state", kDisplay,
                      [](IpcClient& c) {
                          auto r = c.get_display_state();
                          return r ? r->secondary.value_or("none") : r.error().to_string();
                      },
                      request_line(1, "get_display_state", "null"), "HDMI-A-1"},
        OperationCase{"set_display_mode", "set_display_mode", kDisplay,
                      [](IpcClient& c) {
                          // The enum is written in snake case, giving "external_only" on the wire.
                          return outcome(c.set_display_mode(api::DisplayMode::ExternalOnly));
                      },
                      request_line(1, "set_display_mode", R"({"mode":"external_only"})"), "ok"},
        OperationCase{"set_brightness", "set_brightness", kBrightness,
                      [](IpcClient& c) { return outcome(c.set_brightness(100)); },
                      request_line(1, "set_brightness", R"({"percent":100})"), "ok"},
        OperationCase{"set_auto_brightness", "set_auto_brightness", kBrightness,
                      [](IpcClient& c) { return outcome(c.set_auto_brightness(true)); },
                      request_line(1, "set_auto_brightness", R"({"enabled":true})"), "ok"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- how a reply line is read

struct ReplyCase {
    // Also used as the base of the instance name.
    const char* name;
    Reply reply;
    std::string expected;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

// Each reply case runs twice, with the bool choosing whether the client has a deadline. Line
// reading must give the same outcome either way.
class ReplyLines : public ::testing::TestWithParam<std::tuple<ReplyCase, bool>> {};

TEST_P(ReplyLines, AreReadByTheLineRules) {
    const auto& [c, with_deadline] = GetParam();
    FakeDaemon daemon;
    // The first logout gets the case's reply, and the second and any later ones get an ok with a
    // null value.
    daemon.on("logout", {c.reply, Reply::ok()});
    auto client = connect_to(daemon, with_deadline ? std::optional{5000ms} : std::nullopt);
    // Calls through the generic call<Json>, so the raw ok value is rendered with no typed
    // decoding.
    EXPECT_EQ(outcome(client.call<Json>("logout", nullptr)), c.expected);
    // Whatever the reply was, the connection goes on with the next id.
    const auto next = client.logout();
    // closes() covers both a bare close and an and_close() reply. After either one, the next write
    // finds the peer gone.
    if (c.reply.closes()) {
        EXPECT_EQ(outcome(next), "IO error: Broken pipe");
    } else {
        EXPECT_EQ(outcome(next), "ok:null");
        // Whatever the first outcome was, the second request must carry id 2.
        ASSERT_TRUE(daemon.wait_for_requests(2));
        EXPECT_EQ(daemon.received()[1].bytes, request_line(2, "logout", "null"));
    }
}

// No trailing newline, so each row chooses its own terminator. The ok value is 5.
const std::string kOkLine = R"({"request_id":1,"api_version":1,"result":{"ok":5}})";

// Rows accept LF, CRLF, white space around the line, an unterminated last line before end of
// stream, and a request_id other than the one sent. A blank line, a second value on the line, a
// line without the response envelope and an unknown error code are JSON errors. Invalid UTF-8 is
// reported as an IO error instead.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyLines,
    ::testing::Combine(
        ::testing::Values(
            ReplyCase{"bare", Reply::raw(kOkLine + "\n"), "ok:5"},
            ReplyCase{"crlf", Reply::raw(kOkLine + "\r\n"), "ok:5"},
            ReplyCase{"spaces_around", Reply::raw(" \t" + kOkLine + " \xc2\xa0\n"), "ok:5"},
            ReplyCase{"no_newline_then_end_of_stream", Reply::raw(kOkLine).and_close(), "ok:5"},
            ReplyCase{"other_request_id", Reply::raw(Reply::ok_line(99, 5)), "ok:5"},
            ReplyCase{"blank_line", Reply::raw("\n"), "JSON error"},
            ReplyCase{"white_space_only", Reply::raw(" \r\n"), "JSON error"},
            ReplyCase{"second_value_on_the_line", Reply::raw(kOkLine + " {}\n"), "JSON error"},
            ReplyCase{"not_a_response", Reply::raw("{\"ok\":5}\n"), "JSON error"},
            ReplyCase{"closed_without_answer", Reply::close(), "Connection closed"},
            ReplyCase{"invalid_utf8",
                      Reply::raw(R"({"request_id":1,"api_version":1,"result":{"ok":")"
                                 "\xff\"}}\n"),
                      "IO error: stream did not contain valid UTF-8"},
            ReplyCase{"err_reply", Reply::err("forbidden", "logout is locked"),
                      "Server error: logout is locked"},
            ReplyCase{"err_reply_with_unknown_code", Reply::err("teapot", "short and stout"),
                      "JSON error"}),
        ::testing::Bool()),
    [](const auto& info) {
        // The same reply case appears twice, once plain and once with a "_with_deadline" suffix.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_with_deadline" : "");
    });

struct ScaleCase {
    const char* name;
    Reply reply;
    std::string expected;
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.name;
}

class HudScale : public ::testing::TestWithParam<ScaleCase> {};

// Integers, negatives and exponent forms all convert to double. Any other JSON type is rejected.
TEST_P(HudScale, AcceptsOnlyJsonNumbers) {
    FakeDaemon daemon;
    daemon.on("get_hud_scale", GetParam().reply);
    auto client = connect_to(daemon);
    EXPECT_EQ(outcome(client.get_hud_scale()), GetParam().expected);
}

// The exponent row writes raw bytes so that "1e2" really appears on the wire rather than however
// Reply::ok would serialise the number.
INSTANTIATE_TEST_SUITE_P(
    Table, HudScale,
    ::testing::Values(ScaleCase{"integer", Reply::ok(2), "ok:2"},
                      ScaleCase{"fraction", Reply::ok(1.5), "ok:1.5"},
                      ScaleCase{"negative_integer", Reply::ok(-3), "ok:-3"},
                      ScaleCase{"exponent",
                                Reply::raw(R"({"request_id":1,"api_version":1,"result":{"ok":1e2}})"
                                           "\n"),
                                "ok:100"},
                      ScaleCase{"string", Reply::ok("2"), "JSON error"},
                      ScaleCase{"null", Reply::ok(nullptr), "JSON error"},
                      ScaleCase{"boolean", Reply::ok(true), "JSON error"},
                      ScaleCase{"array", Reply::ok(Json::array({2})), "JSON error"},
                      ScaleCase{"object", Reply::ok({{"factor", 2}}), "JSON error"}),
    [](const auto& info) { return std::string(info.param.name); });

// Valid JSON whose shape does not fit the typed result is still a JSON error: here a percent of
// 256 and an unknown display mode with missing output keys.
TEST(IpcClient, OkValueOfTheWrongShapeIsAJsonError) {
    FakeDaemon daemon;
    Json too_loud = kVolume;
    too_loud["percent"] = 256;
    daemon.on("get_volume", Reply::ok(too_loud));
    daemon.on("get_display_state", Reply::ok({{"mode", "sideways"}}));
    auto client = connect_to(daemon);
    auto volume = client.get_volume();
    ASSERT_FALSE(volume.has_value());
    EXPECT_TRUE(volume.error().is<IpcError::Json>()) << volume.error().to_debug_string();
    auto display = client.get_display_state();
    ASSERT_FALSE(display.has_value());
    EXPECT_TRUE(display.error().is<IpcError::Json>()) << display.error().to_debug_string();
}

// ---- request ids and the order of replies

TEST(IpcClient, TwoRepliesInOneReadAnswerTwoRequestsInTurn) {
    // Both answers arrive in the reply to the first request, and the second request gets no reply.
    // So the second result must come from the buffered line, even though it also carries
    // request_id 1.
    FakeDaemon daemon;
    daemon.on("get_hud_scale",
              {Reply::raw(Reply::ok_line(1, 1.5) + Reply::ok_line(1, 2)), Reply::silent()});
    auto client = connect_to(daemon);
    EXPECT_EQ(outcome(client.get_hud_scale()), "ok:1.5");
    EXPECT_EQ(outcome(client.get_hud_scale()), "ok:2");
    ASSERT_TRUE(daemon.wait_for_requests(2));
    EXPECT_EQ(daemon.received()[1].bytes, request_line(2, "get_hud_scale", "null"));
}

// The four scripted replies are a blank line, an err, an ok and a close. Every one of these
// requests still uses up an id, 1 to 4.
TEST(IpcClient, EveryRequestUsesUpItsIdAndIdsStartAgainPerConnection) {
    FakeDaemon daemon;
    daemon.on("logout",
              {Reply::raw("\n"), Reply::err("internal", "no"), Reply::ok(), Reply::close()});
    auto client = connect_to(daemon);
    EXPECT_EQ(outcome(client.logout()), "JSON error");
    EXPECT_EQ(outcome(client.logout()), "Server error: no");
    EXPECT_EQ(outcome(client.logout()), "ok:null");
    EXPECT_EQ(outcome(client.logout()), "Connection closed");
    // The daemon has gone: the write fails, and never with a signal.
    EXPECT_EQ(outcome(client.logout()), "IO error: Broken pipe");

    // A second connection gets connection number 1 and counts its ids from 1 again.
    auto second = connect_to(daemon);
    daemon.on("logout", Reply::ok());
    EXPECT_EQ(outcome(second.logout()), "ok:null");

    // There are five lines in total: the four that reached the daemon on connection 0, and the one
    // on connection 1. The failed fifth write never arrived.
    ASSERT_TRUE(daemon.wait_for_requests(5));
    std::vector<std::pair<std::size_t, std::string>> seen;
    for (const auto& line : daemon.received()) {
        seen.emplace_back(line.connection, line.bytes);
    }
    const std::vector<std::pair<std::size_t, std::string>> expected = {
        {0, request_line(1, "logout", "null")},
        {0, request_line(2, "logout", "null")},
        {0, request_line(3, "logout", "null")},
        {0, request_line(4, "logout", "null")},
        {1, request_line(1, "logout", "null")}};
    EXPECT_EQ(seen, expected);
}

// ---- connection failures: the texts that end up in the bar's log

TEST(IpcClient, ConnectFailuresCarryTheSystemErrorText) {
    FakeDaemon daemon;
    const auto dir = daemon.path().parent_path();
    // The listener returned by bind is dropped at once, which leaves a socket file that nobody
    // accepts on, hence "Connection refused".
    const auto stale = dir / "stale.sock";
    ASSERT_TRUE(UnixListener::bind(stale).has_value());
    const std::string prefix = dir.string() + "/";
    // A path of exactly 108 bytes leaves no room for the terminating NUL in the 108-byte sun_path
    // on Linux, so it fails just like a 300-character name.
    const struct {
        std::filesystem::path path;
        std::string text;
    } cases[] = {
        {dir / "missing.sock", "IO error: No such file or directory"},
        {stale, "IO error: Connection refused"},
        {prefix + std::string(108 - prefix.size(), 'x'), "IO error: File name too long"},
        {prefix + std::string(300, 'x'), "IO error: File name too long"},
    };
    for (const auto& c : cases) {
        // Each case runs without and with a deadline, and both connect paths must report the same
        // text and kind.
        for (const auto deadline :
             {std::optional<std::chrono::milliseconds>{}, std::optional{1000ms}}) {
            auto client = IpcClient::connect(c.path, deadline);
            ASSERT_FALSE(client.has_value()) << c.path;
            EXPECT_EQ(client.error().to_string(), c.text);
            EXPECT_TRUE(client.error().is<IpcError::Io>());
        }
    }
}

// ---- deadlines

TEST(IpcClient, ExpiredDeadlineFailsTheCallAndTheClientRefusesFurtherRequests) {
    FakeDaemon daemon;
    // The daemon reads the request and never answers, so only the deadline can end the call.
    daemon.on("get_volume", Reply::silent());
    auto client = connect_to(daemon, 100ms);
    const auto start = Clock::now();
    auto first = client.get_volume();
    const auto waited = Clock::now() - start;
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().to_string(), "IO error: Connection timed out");
    ASSERT_NE(first.error().get_if<IpcError::Io>(), nullptr);
    EXPECT_EQ(first.error().get_if<IpcError::Io>()->code, std::errc::timed_out);
    // At least the 100 ms deadline, but well under 5 s, so the call did not wait for something
    // else.
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 5s);

    // A late reply would now be taken for the next request's; the client sends nothing more.
    daemon.on("get_volume", Reply::ok(kVolume));
    // Once a request has timed out the client fails fast, even though the daemon would now answer.
    auto second = client.get_volume();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().to_string(),
              "IO error: an earlier request on this connection timed out");
    EXPECT_EQ(second.error().get_if<IpcError::Io>()->code, std::errc::timed_out);
    // The refused request never reached the daemon: no second line appears within 100 ms.
    EXPECT_FALSE(daemon.wait_for_requests(2, 100ms));

    // Without a deadline a fresh client waits as long as it takes.
    auto patient = connect_to(daemon);
    // A fresh connection without a deadline gets the new ok reply.
    EXPECT_EQ(outcome(patient.get_volume()), "ok");
}

// ---- subscription

TEST(EventStream, YieldsEventsThatCameWithTheReplyThenLaterOnesThenTheEnd) {
    // Three events follow the subscribe reply at once, the fourth comes 100 ms later, and then the
    // daemon closes.
    FakeDaemon daemon;
    daemon.on("get_volume", Reply::ok(kVolume));
    daemon.on("subscribe_events", Reply::ok({{"subscribed", true}}));
    daemon.set_events(
        {.steps = {EventStep::line(volume_event(10)), EventStep::line(volume_event(20)),
                   EventStep::line(volume_event(30)), EventStep{volume_event(40), 100ms}},
         .close_after = true});
    auto client = connect_to(daemon);
    // A request made before subscribing means the subscribe request must carry id 2.
    ASSERT_TRUE(client.get_volume().has_value());
    // subscribe() consumes the client, so the stream owns the connection from here on.
    auto stream = std::move(client).subscribe();
    ASSERT_TRUE(stream.has_value()) << stream.error().to_string();
    ASSERT_TRUE(daemon.wait_for_requests(2));
    EXPECT_EQ(daemon.received()[1].bytes, request_line(2, "subscribe_events", "null"));
    // The stream is still open here, so what the daemon sees is our shutdown, not a close.
    EXPECT_TRUE(daemon.wait_for_client_shutdown(0));

    // Events that arrived in the same read as the subscribe reply must be buffered and yielded
    // first. The fifth read then sees the daemon's close.
    std::vector<int> levels;
    for (int i = 0; i < 4; ++i) {
        auto event = stream->next();
        ASSERT_TRUE(event.has_value()) << event.error().to_string();
        const auto* volume = std::get_if<api::EventPayload::VolumeChanged>(&event->payload.value);
        ASSERT_NE(volume, nullptr) << event->to_debug_string();
        levels.push_back(volume->percent);
    }
    EXPECT_EQ(levels, (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(outcome(stream->next()), "Connection closed");
}

// The client's 50 ms deadline is shorter than the 300 ms pause, yet next() still waits for the
// event. The deadline governs requests, not the wait for events.
TEST(EventStream, SilenceAfterSubscribingIsWaitedOnDespiteTheClientsDeadline) {
    FakeDaemon daemon;
    daemon.on("subscribe_events", Reply::ok());
    daemon.set_events({.steps = {EventStep::line(volume_event(55), 300ms)}});
    auto stream = connect_to(daemon, 50ms).subscribe();
    ASSERT_TRUE(stream.has_value()) << stream.error().to_string();
    auto event = stream->next();
    ASSERT_TRUE(event.has_value()) << event.error().to_string();
}

struct StreamCase {
    const char* name;
    std::string bytes;
    std::string expected;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class BrokenStreams : public ::testing::TestWithParam<StreamCase> {};

// The bytes are written once, with no pause and no added newline.
TEST_P(BrokenStreams, FailTheNextRead) {
    FakeDaemon daemon;
    daemon.on("subscribe_events", Reply::ok());
    daemon.set_events({.steps = {EventStep{GetParam().bytes, 0ms}}});
    auto stream = connect_to(daemon).subscribe();
    ASSERT_TRUE(stream.has_value()) << stream.error().to_string();
    EXPECT_EQ(outcome(stream->next()), GetParam().expected);
}

// A blank or CRLF-only line, an unknown payload type and a volume_changed without "muted" each
// fail the read as JSON errors. Invalid UTF-8 is an IO error, and a CRLF-terminated event decodes
// normally.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenStreams,
    ::testing::Values(
        StreamCase{"blank_line", "\n", "JSON error"}, StreamCase{"crlf_only", "\r\n", "JSON error"},
        StreamCase{
            "unknown_type",
            R"({"api_version":1,"timestamp":"2024-05-01T12:00:00Z","payload":{"type":"fireworks"}})"
            "\n",
            "JSON error"},
        StreamCase{
            "missing_field",
            R"({"api_version":1,"timestamp":"2024-05-01T12:00:00Z","payload":{"type":"volume_changed","percent":1}})"
            "\n",
            "JSON error"},
        StreamCase{"invalid_utf8", "\xc3\x28\n", "IO error: stream did not contain valid UTF-8"},
        StreamCase{"event_with_crlf_reads_fine", volume_event(5) + "\r\n", "ok"}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether the subscribe reply is an err, a close or garbage, the client has already been moved
// into subscribe() and is not usable afterwards.
TEST(IpcClient, FailedSubscriptionConsumesTheClientAndClosesTheConnection) {
    struct {
        const char* name;
        Reply reply;
        std::string expected;
        bool daemon_closes;
    } const cases[] = {
        {"err", Reply::err("forbidden", "not for you"), "Server error: not for you", false},
        {"closed", Reply::close(), "Connection closed", true},
        {"garbage", Reply::raw("nope\n"), "JSON error", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDaemon daemon;
        daemon.on("subscribe_events", c.reply);
        auto client = connect_to(daemon);
        EXPECT_EQ(outcome(std::move(client).subscribe()), c.expected);
        // Only when the daemon did not close first must the client shut down its side itself.
        if (!c.daemon_closes) {
            EXPECT_TRUE(daemon.wait_for_client_shutdown(0));
        }
        // What is left of the client cannot reach the daemon any more.
        auto after = client.logout();
        ASSERT_FALSE(after.has_value());
        EXPECT_TRUE(after.error().is<IpcError::Io>()) << after.error().to_debug_string();
        // The one recorded line is the subscribe request, so the later logout never reached the
        // daemon.
        EXPECT_EQ(daemon.received().size(), 1u);
    }
}

} // namespace
} // namespace quorvane::ipc
