// The fixture itself: every later test relies on what it records and sends.
#include "quorvane/ipc/line_reader.hpp"
#include "quorvane/ipc/socket.hpp"
#include "quorvane/testing/fake_daemon.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;
using ipc::Clock;
using ipc::LineReader;
using ipc::UnixStream;

// On failure the EXPECT records it and an empty UnixStream comes back, so the test keeps running
// and fails at later checks instead of crashing here.
UnixStream connect_to(const FakeDaemon& daemon) {
    auto stream = UnixStream::connect(daemon.path(), ipc::deadline_after(2s));
    EXPECT_TRUE(stream.has_value());
    return stream ? std::move(*stream) : UnixStream{};
}

// Builds one newline-terminated request line with params defaulting to JSON null. It carries no
// api_version, yet the daemon's replies still include api_version 1.
std::string request(std::uint64_t id, const std::string& method, const Json& params = nullptr) {
    return Json{{"request_id", id}, {"method", method}, {"params", params}}.dump() + "\n";
}

// The next line from the daemon, or a marker when there is none within a second.
std::string next_line(LineReader& reader, UnixStream& stream) {
    // A closed stream becomes "<closed>", and any other failure, including the one-second timeout,
    // becomes "<error>", so tests can compare plain strings.
    auto line = reader.read_line(stream, ipc::deadline_after(1s));
    if (!line) {
        return line.error().kind == ipc::LineError::Kind::Closed ? "<closed>" : "<error>";
    }
    return std::string(*line);
}

// Replies are chosen by method name, a reply list is used in turn, each reply echoes its request's
// id, and every received line is recorded with its connection index.
TEST(FakeDaemon, AnswersByMethodWithTheRequestsIdAndRecordsEveryLine) {
    FakeDaemon daemon;
    daemon.on("get_volume", Reply::ok({{"percent", 40}}));
    daemon.on("toggle_mute", {Reply::err("internal", "no mixer"), Reply::ok(true)});
    auto first = connect_to(daemon);
    auto second = connect_to(daemon);
    LineReader first_reader;
    LineReader second_reader;

    ASSERT_FALSE(first.send_all(request(7, "get_volume")));
    EXPECT_EQ(next_line(first_reader, first),
              R"({"request_id":7,"api_version":1,"result":{"ok":{"percent":40}}})"
              "\n");
    // Two requests in one write still get two separate replies, in order.
    ASSERT_FALSE(second.send_all(request(1, "toggle_mute") + request(2, "toggle_mute")));
    EXPECT_EQ(
        next_line(second_reader, second),
        R"({"request_id":1,"api_version":1,"result":{"err":{"code":"internal","message":"no mixer"}}})"
        "\n");
    EXPECT_EQ(next_line(second_reader, second),
              R"({"request_id":2,"api_version":1,"result":{"ok":true}})"
              "\n");
    // This gives ok(true), not the scripted error. So the reply list for a method does not restart
    // for a new connection, and its last entry keeps answering once the list is used up.
    ASSERT_FALSE(first.send_all(request(8, "toggle_mute")));
    EXPECT_EQ(next_line(first_reader, first),
              R"({"request_id":8,"api_version":1,"result":{"ok":true}})"
              "\n");
    // An unknown method gets an error reply with the method_not_found code.
    ASSERT_FALSE(first.send_all(request(9, "nonsense")));
    EXPECT_NE(next_line(first_reader, first).find(R"("code":"method_not_found")"),
              std::string::npos);

    // Waits until all five lines are recorded before taking a snapshot of the record.
    ASSERT_TRUE(daemon.wait_for_requests(5));
    const auto lines = daemon.received();
    ASSERT_EQ(lines.size(), 5u);
    // Connections are numbered from 0 in the order they connect, and bytes keeps the raw line
    // including its newline.
    EXPECT_EQ(lines[0].connection, 0u);
    EXPECT_EQ(lines[0].bytes, request(7, "get_volume"));
    EXPECT_EQ(lines[0].method, "get_volume");
    EXPECT_EQ(lines[1].connection, 1u);
    EXPECT_EQ(lines[2].method, "toggle_mute");
    // Timestamps follow the order in which lines arrived.
    EXPECT_LE(lines[0].at, lines[1].at);
    EXPECT_EQ(daemon.connection_count(), 2u);
}

// Reply::lines writes raw lines as given, silent writes nothing, and close drops the connection.
TEST(FakeDaemon, RawRepliesSilenceAndClosing) {
    FakeDaemon daemon;
    daemon.on("raw", Reply::lines({"one", "two"}));
    daemon.on("quiet", Reply::silent());
    daemon.on("bye", Reply::close());
    auto stream = connect_to(daemon);
    LineReader reader;
    ASSERT_FALSE(stream.send_all(request(1, "raw")));
    EXPECT_EQ(next_line(reader, stream), "one\n");
    EXPECT_EQ(next_line(reader, stream), "two\n");
    ASSERT_FALSE(stream.send_all(request(2, "quiet")));
    // A silent reply shows up as a timeout on the client, not as a closed stream.
    auto nothing = reader.read_line(stream, ipc::deadline_after(100ms));
    ASSERT_FALSE(nothing.has_value());
    EXPECT_EQ(nothing.error().code, std::errc::timed_out);
    ASSERT_FALSE(stream.send_all(request(3, "bye")));
    EXPECT_EQ(next_line(reader, stream), "<closed>");
}

// A subscribe_events reply starts the event script. A step without a newline is sent as it is, and
// close_after ends the connection after the last step.
TEST(FakeDaemon, PlaysTheEventScriptAfterSubscribingAndSeesTheClientsShutdown) {
    FakeDaemon daemon;
    daemon.on("subscribe_events", Reply::ok());
    daemon.set_events({.steps = {EventStep::line("e1"), EventStep::line("e2"),
                                 EventStep::line("e3", 300ms), EventStep{"no newline", 0ms}},
                       .close_after = true});
    auto stream = connect_to(daemon);
    ASSERT_FALSE(stream.send_all(request(6, "subscribe_events")));
    // Half-closing the client right away checks that the daemon notices the shutdown yet still
    // plays the whole script.
    ASSERT_FALSE(stream.shutdown_write());
    // The reply and the events without a pause come in one write.
    std::string burst(256, '\0');
    auto got = stream.receive_some(burst, ipc::deadline_after(1s));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(burst.substr(0, *got), R"({"request_id":6,"api_version":1,"result":{"ok":null}})"
                                     "\ne1\ne2\n");
    EXPECT_TRUE(daemon.wait_for_client_shutdown(0));
    LineReader reader;
    EXPECT_EQ(next_line(reader, stream), "e3\n");
    // The last step carries no newline, so it arrives as a line without one, just before the
    // close.
    EXPECT_EQ(next_line(reader, stream), "no newline");
    EXPECT_EQ(next_line(reader, stream), "<closed>");
    EXPECT_TRUE(daemon.wait_for_events_sent(0));
}

// Whether a line comes within `wait`: a held step must not.
bool line_within(LineReader& reader, UnixStream& stream, std::chrono::milliseconds wait) {
    return reader.read_line(stream, ipc::deadline_after(wait)).has_value();
}

// These tests never register subscribe_events, so the daemon answers it with ok null by default.
UnixStream subscribed(const FakeDaemon& daemon, LineReader& reader) {
    auto stream = connect_to(daemon);
    EXPECT_FALSE(stream.send_all(request(1, "subscribe_events")));
    EXPECT_EQ(next_line(reader, stream), R"({"request_id":1,"api_version":1,"result":{"ok":null}})"
                                         "\n");
    return stream;
}

// held_line steps wait for a release_events call, while line steps go out on their own.
TEST(FakeDaemon, HeldEventStepsWaitForTheirRelease) {
    FakeDaemon daemon;
    daemon.set_events({.steps = {EventStep::line("free"), EventStep::held_line("first", 300ms),
                                 EventStep::line("after first"), EventStep::held_line("second"),
                                 EventStep::held_line("third")}});
    LineReader reader;
    auto stream = subscribed(daemon, reader);
    EXPECT_EQ(next_line(reader, stream), "free\n");
    // 400 ms is longer than the first step's 300 ms pause, so the silence must come from the hold
    // and not from the pause.
    EXPECT_FALSE(line_within(reader, stream, 400ms));

    // The pause of a held step counts from its release, not from the previous write.
    const auto released = Clock::now();
    daemon.release_events();
    auto first = reader.read_line(stream, ipc::deadline_after(5s));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, "first\n");
    EXPECT_GE(Clock::now() - released, 300ms);
    EXPECT_EQ(next_line(reader, stream), "after first\n"); // an ordinary step does not wait
    EXPECT_FALSE(line_within(reader, stream, 300ms));

    // Releases made before the connection gets to its steps let them go at once.
    daemon.release_events(2);
    EXPECT_EQ(next_line(reader, stream), "second\n");
    EXPECT_EQ(next_line(reader, stream), "third\n");
    EXPECT_TRUE(daemon.wait_for_events_sent(0));
}

TEST(FakeDaemon, EachConnectionCountsTheReleasesOnItsOwn) {
    FakeDaemon daemon;
    daemon.set_events({.steps = {EventStep::held_line("first"), EventStep::held_line("second")}});
    LineReader early_reader;
    LineReader other_reader;
    auto early = subscribed(daemon, early_reader);
    auto other = subscribed(daemon, other_reader);
    EXPECT_FALSE(line_within(early_reader, early, 200ms));

    // One release lets both waiting connections go on by one step.
    daemon.release_events();
    EXPECT_EQ(next_line(early_reader, early), "first\n");
    EXPECT_EQ(next_line(other_reader, other), "first\n");
    EXPECT_FALSE(line_within(early_reader, early, 200ms));
    EXPECT_FALSE(line_within(other_reader, other, 0ms));

    // A connection subscribing later passes the steps released before without waiting.
    daemon.release_events();
    LineReader late_reader;
    auto late = subscribed(daemon, late_reader);
    EXPECT_EQ(next_line(late_reader, late), "first\n");
    EXPECT_EQ(next_line(late_reader, late), "second\n");
    EXPECT_EQ(next_line(early_reader, early), "second\n");
    EXPECT_EQ(next_line(other_reader, other), "second\n");
    EXPECT_TRUE(daemon.wait_for_events_sent(2));
}

// At destruction there are three connections in different states: one blocked writing a flood, one
// waiting on a silent reply, and one idle.
TEST(FakeDaemon, StopsPromptlyWhateverItsClientsAreDoing) {
    auto daemon = std::make_unique<FakeDaemon>();
    const std::filesystem::path path = daemon->path();
    daemon->on("subscribe_events", Reply::ok());
    // A repeating stream that nobody reads fills the socket buffer and blocks the writer.
    daemon->set_events({.steps = {EventStep::line(std::string(1000, 'e'))}, .repeat = true});
    auto flooded = connect_to(*daemon);
    ASSERT_FALSE(flooded.send_all(request(1, "subscribe_events")));
    // A reply registered after connections exist still applies to their later requests.
    daemon->on("get_volume", Reply::silent());
    auto waiting = connect_to(*daemon);
    ASSERT_FALSE(waiting.send_all(request(1, "get_volume")));
    auto idle = connect_to(*daemon);
    // Waiting for both requests makes sure the flood and the silent request are under way before
    // the daemon is stopped.
    ASSERT_TRUE(daemon->wait_for_requests(2));

    const auto start = Clock::now();
    // Destroying the daemon stops it. It must finish within two seconds and remove both the socket
    // file and the directory that holds it.
    daemon.reset();
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
    // Every connection was closed: each client reads the end (after any buffered bytes).
    std::string buffer(1 << 16, '\0');
    // The flooded stream is left out because unread event bytes come before its end.
    for (UnixStream* stream : {&waiting, &idle}) {
        auto got = stream->receive_some(buffer, ipc::deadline_after(1s));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, 0u);
    }
}

// A daemon given a socket_path listens there. A later daemon must still bind when a stale socket
// file sits at that path.
TEST(FakeDaemon, ListensOnAGivenPathAndReplacesAStaleSocket) {
    FakeDaemon first;
    // Building the path in the first daemon's directory keeps it inside a directory that exists
    // for the whole test.
    const auto path = first.path().parent_path() / "given.sock";
    {
        FakeDaemon stale(FakeDaemon::Options{.socket_path = path});
        EXPECT_EQ(stale.path(), path);
    }
    // The temporary listener is destroyed at the end of this statement, so the file remains with
    // nothing listening on it.
    ASSERT_TRUE(ipc::UnixListener::bind(path).has_value()); // leaves a stale socket file
    FakeDaemon daemon(FakeDaemon::Options{.socket_path = path});
    daemon.on("get_volume", Reply::ok(1));
    auto stream = connect_to(daemon);
    LineReader reader;
    ASSERT_FALSE(stream.send_all(request(1, "get_volume")));
    EXPECT_EQ(next_line(reader, stream), R"({"request_id":1,"api_version":1,"result":{"ok":1}})"
                                         "\n");
}

} // namespace
} // namespace quorvane::testing
