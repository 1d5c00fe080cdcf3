#pragma once

// FakeDaemon: a scripted stand-in for quorvaned in tests.
//
// It listens on a Unix socket (by default "daemon.sock" in a private temporary directory that it
// removes again), accepts any number of connections and serves each on its own thread. Every
// line a client sends is recorded (connection number, exact bytes, arrival time) and answered
// according to the script for its "method":
//
//     quorvane::testing::FakeDaemon daemon;
//     daemon.on("get_volume", Reply::ok(wire::volume_info(40, false)));
//     daemon.on("toggle_mute", {Reply::silent(), Reply::err("internal", "no mixer")});
//     daemon.set_events({.steps = {EventStep::line(wire::event(wire::volume_changed(55, false))),
//                                  EventStep::line(wire::event(wire::shutdown()), 200ms)},
//                        .close_after = true});
//     auto client = IpcClient::connect(daemon.path());
//     ...
//     ASSERT_TRUE(daemon.wait_for_requests(1));
//     EXPECT_EQ(daemon.received()[0].bytes, "...\n");
//
// A method without a script gets the fallback reply (by default an "err" reply with the code
// "method_not_found"), except "subscribe_events", which is answered "ok" unless scripted. After an
// "ok" reply to "subscribe_events" the connection plays the event script: each step waits its pause
// (counted from the previous write), then writes its bytes. The steps without a pause at the front
// of the script go out in the same write as the reply, so the client receives them together with
// it. A held step waits for the test instead, so that a test can check what one event did before
// the next one goes out:
//
//     daemon.set_events({.steps = {EventStep::held_line(first), EventStep::held_line(second)}});
//     ...                      // nothing is sent yet
//     daemon.release_events(); // `first` goes out
//     ...                      // check what it did
//     daemon.release_events(); // `second` goes out
//
// Scripts may be changed at any time; a change applies to the requests that arrive afterwards
// (and to subscriptions made afterwards). stop() and the destructor close every connection and
// join every thread, whatever the clients are doing. If the socket cannot be set up, the
// constructor prints the reason and aborts the program.
//
// The records and event lines to script it with are built by quorvane/testing/wire.hpp.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvane::testing {

using Json = nlohmann::json;

// What the daemon does with one request.
class Reply {
public:
    enum class Kind { Ok, Err, Raw, Silent, Close };

    // {"request_id":<the request's id>,"api_version":1,"result":{"ok":<value>}} and a newline.
    static Reply ok(const Json& value = nullptr);
    // {"request_id":<id>,"api_version":1,"result":{"err":{"code":<code>,"message":<message>}}}.
    static Reply err(std::string_view code, std::string_view message);
    // Exactly these bytes, in one write (several lines, no newline, invalid UTF-8, ...).
    static Reply raw(std::string bytes);
    // Each line followed by a newline, all in one write.
    static Reply lines(const std::vector<std::string>& lines);
    // No answer; the connection stays open.
    static Reply silent();
    // The daemon closes the connection without answering.
    static Reply close();

    // The same reply, after which the daemon closes the connection.
    Reply and_close() const;

    Kind kind() const { return kind_; }
    bool closes() const { return kind_ == Kind::Close || close_after_; }
    // The bytes written for a request whose "request_id" is `id_text` (its JSON text).
    std::string render(std::string_view id_text) const;

    // Reply lines as text, with their newline, for tests that build raw replies themselves.
    static std::string ok_line(std::uint64_t request_id, const Json& value);
    static std::string err_line(std::uint64_t request_id, std::string_view code,
                                std::string_view message);

private:
    Reply(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_; // Ok, Err: the compact "result" content; Raw: the bytes
    bool close_after_ = false;
};

// One write of the event script.
struct EventStep {
    std::string bytes; // written unchanged
    std::chrono::milliseconds pause{0};
    // Waits for a release (FakeDaemon::release_events); `pause` then counts from the later of
    // the release and the previous write.
    bool held = false;

    // `text` and a newline, written `pause` after the previous write.
    static EventStep line(std::string text, std::chrono::milliseconds pause = {});
    // `text` and a newline, held until released, then written after `pause`.
    static EventStep held_line(std::string text, std::chrono::milliseconds pause = {});
};

// What a subscribed connection receives after the "ok" reply to "subscribe_events".
struct EventScript {
    std::vector<EventStep> steps;
    bool repeat = false;      // start again at the first step after the last one
    bool close_after = false; // close the connection after the last step (when not repeating)
};

// One line the daemon received.
struct ReceivedLine {
    std::size_t connection = 0; // 0 for the first accepted connection, 1 for the next, ...
    std::string bytes;          // exactly as received, newline included when there was one
    std::string method;         // its "method", or empty when the line is not such a request
    Json params;                // its "params" (null when absent)
    std::chrono::steady_clock::time_point at;
};

class FakeDaemon {
public:
    struct Options {
        // Listen here instead of in a private temporary directory; an existing socket file is
        // replaced.
        std::optional<std::filesystem::path> socket_path;
    };

    FakeDaemon();
    explicit FakeDaemon(Options options);
    ~FakeDaemon();
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Every request for `method` gets `reply`.
    void on(const std::string& method, Reply reply);
    // The requests for `method` get these replies in order, over all connections; the last one
    // then answers every further request.
    void on(const std::string& method, std::vector<Reply> replies);
    // The reply to methods without a script.
    void set_fallback(Reply reply);
    void set_events(EventScript script);
    // Lets the held steps of the event script go out, `count` more of them. Releases add up and
    // apply to every connection on its own: the n-th held step a connection reaches waits until
    // there have been n releases, and goes out without waiting when there already were.
    void release_events(std::size_t count = 1);

    std::vector<ReceivedLine> received() const;
    std::size_t connection_count() const;
    // Whether the client ended its sending direction (or closed) on that connection.
    bool client_shut_down(std::size_t connection) const;

    // Each waits until the condition holds or `timeout` passes; false on timeout.
    bool wait_for_requests(std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool wait_for_connections(std::size_t count,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool
    wait_for_client_shutdown(std::size_t connection,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Until the whole event script went out on that connection (not for repeating scripts).
    bool wait_for_events_sent(std::size_t connection,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Closes the listener and every connection and joins all threads. Idempotent.
    void stop();

private:
    struct ConnectionRecord {
        bool client_shut_down = false;
        bool events_sent = false;
        int wake_fd = -1; // an eventfd that release_events() signals while the connection runs
    };

    void accept_loop();
    void serve(std::size_t index, int fd);
    Reply reply_for(const std::string& method);

    template <class Predicate>
    bool wait_until(std::chrono::milliseconds timeout, Predicate predicate) const;

    std::filesystem::path temp_dir_;
    std::filesystem::path path_;
    int listen_fd_ = -1;
    int stop_fds_[2] = {-1, -1};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, std::vector<Reply>> script_;
    std::map<std::string, std::size_t> served_;
    std::optional<Reply> fallback_;
    EventScript events_;
    std::vector<std::chrono::steady_clock::time_point> releases_; // when each release was made
    std::vector<ReceivedLine> received_;
    std::vector<ConnectionRecord> connections_;
    std::vector<std::thread> threads_;
    bool stopped_ = false;

    std::thread accept_thread_;
};

} // namespace quorvane::testing
