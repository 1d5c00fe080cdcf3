/*
 * Implements the scripted test daemon: the constructor binds the socket and starts an accept
 * thread, and each accepted connection gets its own serving thread, a ConnectionRecord slot and an
 * eventfd. Scripts, per-method counters, releases, received lines, records and the thread list all
 * sit under one mutex, and each change that a wait_for_* call can observe is followed by
 * notify_all. A pipe that stop() writes once serves as the shutdown signal, and each poll in
 * accept_loop, serve and write_all watches its read end. serve() splits input into lines, chooses
 * replies through reply_for(), and interleaves the event script with input by using poll timeouts.
 */
#include "quorvane/testing/fake_daemon.hpp"

#include "quorvane/ipc/socket.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A setup failure aborts at once, because the daemon has no way to return an error to the test.
[[noreturn]] void fail_setup(const char* what, int error) {
    std::fprintf(stderr, "FakeDaemon: %s: %s\n", what, std::strerror(error));
    std::abort();
}

// Writes all of `data` unless the daemon is stopped or the client goes away first.
bool write_all(int fd, int stop_fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_DONTWAIT keeps a full socket buffer from blocking; poll then waits for room or for
        // the stop pipe. MSG_NOSIGNAL turns a vanished client into an error instead of SIGPIPE.
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        std::array<pollfd, 2> fds{pollfd{fd, POLLOUT, 0}, pollfd{stop_fd, POLLIN, 0}};
        // A timeout of -1 waits without bound, so only room in the buffer or the stop signal ends
        // the wait.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            return false;
        }
        // Stopping wins even when the socket has also become writable.
        if (fds[1].revents != 0) {
            return false;
        }
    }
    return true;
}

// Splices the request's id in as raw JSON text, so the id comes back in whatever form the client
// sent it: id_text "7" with {"ok":null} gives
// {"request_id":7,"api_version":1,"result":{"ok":null}} and a newline.
std::string result_line(std::string_view id_text, std::string_view result) {
    std::string line;
    line.reserve(64 + result.size());
    line += R"({"request_id":)";
    line += id_text;
    line += R"(,"api_version":1,"result":)";
    line += result;
    line += "}\n";
    return line;
}

std::string err_result(std::string_view code, std::string_view message) {
    return Json{{"err", {{"code", code}, {"message", message}}}}.dump();
}

} // namespace

// Stores only the compact result; the request id is added per request in render().
Reply Reply::ok(const Json& value) {
    return Reply{Kind::Ok, R"({"ok":)" + value.dump() + "}"};
}

Reply Reply::err(std::string_view code, std::string_view message) {
    return Reply{Kind::Err, err_result(code, message)};
}

Reply Reply::raw(std::string bytes) {
    return Reply{Kind::Raw, std::move(bytes)};
}

// Each line gets its newline. An empty list gives an empty Raw reply, which makes the daemon write
// nothing.
Reply Reply::lines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) {
        bytes += line;
        bytes += '\n';
    }
    return raw(std::move(bytes));
}

Reply Reply::and_close() const {
    Reply copy = *this;
    copy.close_after_ = true;
    return copy;
}

Reply Reply::silent() {
    return Reply{Kind::Silent, {}};
}

Reply Reply::close() {
    return Reply{Kind::Close, {}};
}

// Silent and Close render to nothing; serve() deals with both before it ever renders.
std::string Reply::render(std::string_view id_text) const {
    switch (kind_) {
    case Kind::Ok:
    case Kind::Err:
        return result_line(id_text, text_);
    case Kind::Raw:
        return text_;
    case Kind::Silent:
    case Kind::Close:
        break;
    }
    return {};
}

// Gives the same bytes the daemon would write for a request with this numeric id.
std::string Reply::ok_line(std::uint64_t request_id, const Json& value) {
    return ok(value).render(std::to_string(request_id));
}

std::string Reply::err_line(std::uint64_t request_id, std::string_view code,
                            std::string_view message) {
    return err(code, message).render(std::to_string(request_id));
}

EventStep EventStep::line(std::string text, std::chrono::milliseconds pause) {
    text += '\n';
    return EventStep{std::move(text), pause};
}

EventStep EventStep::held_line(std::string text, std::chrono::milliseconds pause) {
    EventStep step = line(std::move(text), pause);
    step.held = true;
    return step;
}

FakeDaemon::FakeDaemon() : FakeDaemon(Options{}) {}

FakeDaemon::FakeDaemon(Options options) {
    if (options.socket_path) {
        path_ = *options.socket_path;
        std::error_code ignored;
        // Only a socket file is removed. Any other file at the path stays, so the bind fails and
        // the program aborts.
        if (std::filesystem::is_socket(path_, ignored)) {
            std::filesystem::remove(path_, ignored);
        }
    } else {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern lives in a
        // mutable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-fake-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            fail_setup("cannot create a temporary directory", errno);
        }
        temp_dir_ = pattern;
        path_ = temp_dir_ / "daemon.sock";
    }
    auto listener = ipc::UnixListener::bind(path_);
    if (!listener) {
        fail_setup(("cannot listen on " + path_.string()).c_str(), listener.error().value());
    }
    // The UnixListener is destroyed when the constructor ends, so the duplicate keeps the
    // listening socket open under listen_fd_, and stop() closes it.
    listen_fd_ = ::dup(listener->fd());
    if (listen_fd_ < 0) {
        fail_setup("dup", errno);
    }
    ::fcntl(listen_fd_, F_SETFD, FD_CLOEXEC);
    if (::pipe2(stop_fds_, O_CLOEXEC) < 0) {
        fail_setup("pipe", errno);
    }
    // Started last, once listen_fd_ and the stop pipe exist, because accept_loop polls both.
    accept_thread_ = std::thread([this] { accept_loop(); });
}

FakeDaemon::~FakeDaemon() {
    stop();
}

void FakeDaemon::on(const std::string& method, Reply reply) {
    on(method, std::vector<Reply>{std::move(reply)});
}

// Setting a script sends that method back to its first reply, even when it was scripted before. An
// empty list removes the script, so the default reply applies again.
void FakeDaemon::on(const std::string& method, std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    served_[method] = 0;
    if (replies.empty()) {
        script_.erase(method);
    } else {
        script_[method] = std::move(replies);
    }
}

void FakeDaemon::set_fallback(Reply reply) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(reply);
}

void FakeDaemon::set_events(EventScript script) {
    std::lock_guard lock(mutex_);
    events_ = std::move(script);
}

void FakeDaemon::release_events(std::size_t count) {
    std::lock_guard lock(mutex_);
    // Each release keeps its own time, because the matching held step's pause counts from it.
    // Writing to the eventfds wakes the running connections so that they work out their due times
    // again.
    releases_.insert(releases_.end(), count, Clock::now());
    const std::uint64_t one = 1;
    for (const ConnectionRecord& record : connections_) {
        if (record.wake_fd >= 0) {
            // Only fails when the counter is full, and then the connection wakes anyway.
            [[maybe_unused]] const ssize_t ignored = ::write(record.wake_fd, &one, sizeof one);
        }
    }
}

std::vector<ReceivedLine> FakeDaemon::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::size_t FakeDaemon::connection_count() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

bool FakeDaemon::client_shut_down(std::size_t connection) const {
    std::lock_guard lock(mutex_);
    return connection < connections_.size() && connections_[connection].client_shut_down;
}

template <class Predicate>
bool FakeDaemon::wait_until(std::chrono::milliseconds timeout, Predicate predicate) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked after each notify and on spurious wake-ups; its last value is
    // returned, so a condition that becomes true at the timeout still gives true.
    return changed_.wait_for(lock, timeout, predicate);
}

bool FakeDaemon::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    return wait_until(timeout, [&] { return received_.size() >= count; });
}

bool FakeDaemon::wait_for_connections(std::size_t count, std::chrono::milliseconds timeout) const {
    return wait_until(timeout, [&] { return connections_.size() >= count; });
}

bool FakeDaemon::wait_for_client_shutdown(std::size_t connection,
                                          std::chrono::milliseconds timeout) const {
    return wait_until(timeout, [&] {
        return connection < connections_.size() && connections_[connection].client_shut_down;
    });
}

bool FakeDaemon::wait_for_events_sent(std::size_t connection,
                                      std::chrono::milliseconds timeout) const {
    return wait_until(timeout, [&] {
        return connection < connections_.size() && connections_[connection].events_sent;
    });
}

void FakeDaemon::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
    }
    // The byte is never read, so the pipe stays readable and wakes every poll for good.
    while (::write(stop_fds_[1], "x", 1) < 0 && errno == EINTR) {
    }
    // The accept thread is joined first so that no new serving threads can be added while the list
    // is taken.
    accept_thread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // The threads are joined outside the lock, because the serving threads take the mutex
        // themselves; the descriptors are closed only once no thread can use them.
        threads.swap(threads_);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ::close(listen_fd_);
    ::close(stop_fds_[0]);
    ::close(stop_fds_[1]);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    if (!temp_dir_.empty()) {
        std::filesystem::remove_all(temp_dir_, ignored);
    }
}

void FakeDaemon::accept_loop() {
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{listen_fd_, POLLIN, 0}, pollfd{stop_fds_[0], POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is skipped, and the loop polls again.
        if (fd < 0) {
            continue;
        }
        // The slot and the thread are created under the lock, so connection numbers follow accept
        // order and the record exists before serve() touches it.
        std::lock_guard lock(mutex_);
        const std::size_t index = connections_.size();
        connections_.emplace_back();
        threads_.emplace_back([this, index, fd] { serve(index, fd); });
        changed_.notify_all();
    }
}

Reply FakeDaemon::reply_for(const std::string& method) {
    std::lock_guard lock(mutex_);
    auto it = script_.find(method);
    if (it == script_.end()) {
        // An unscripted "subscribe_events" gets "ok" even when a fallback is set.
        if (method == "subscribe_events") {
            return Reply::ok();
        }
        return fallback_ ? *fallback_ : Reply::err("method_not_found", "unknown method: " + method);
    }
    std::size_t& served = served_[method];
    // The position stops at the last reply: with {A, B}, requests one, two and three get A, B, B.
    // The counter keeps counting past the end.
    const std::size_t position = std::min(served, it->second.size() - 1);
    ++served;
    return it->second[position];
}

void FakeDaemon::serve(std::size_t index, int raw_fd) {
    // Owns the connection's descriptor and closes it on every return from serve().
    const ipc::UniqueFd owned{raw_fd};
    const int fd = owned.get();
    const int stop_fd = stop_fds_[0];

    std::string pending;
    bool input_ended = false;
    bool subscribed = false;
    EventScript events;
    std::size_t step = 0;
    Clock::time_point last_write{};
    std::size_t held_passed = 0; // held steps this connection has written

    auto mark = [&](auto update) {
        std::lock_guard lock(mutex_);
        update(connections_[index]);
        changed_.notify_all();
    };

    // release_events() signals this while the connection runs.
    const ipc::UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    if (!wake.valid()) {
        fail_setup("eventfd", errno);
    }
    // Publishes the eventfd so that release_events() can signal this connection.
    mark([&](ConnectionRecord& record) { record.wake_fd = wake.get(); });
    // unregister is declared after wake, so it is destroyed first: wake_fd is cleared under the
    // mutex before the eventfd is closed, and release_events() never writes to a closed or reused
    // number.
    struct Unregister {
        FakeDaemon& daemon;
        std::size_t index;
        ~Unregister() {
            std::lock_guard lock(daemon.mutex_);
            daemon.connections_[index].wake_fd = -1;
        }
    } const unregister{*this, index};

    // When the current step is to be written; none while it is held and not yet released.
    auto due_at = [&]() -> std::optional<Clock::time_point> {
        const EventStep& next = events.steps[step];
        if (!next.held) {
            return last_write + next.pause;
        }
        std::lock_guard lock(mutex_);
        // held_passed counts the held steps already written, so the second held step (held_passed
        // 1) needs at least two releases and is due at max(last write, second release) + pause.
        if (held_passed >= releases_.size()) {
            return std::nullopt;
        }
        return std::max(last_write, releases_[held_passed]) + next.pause;
    };

    // Handles one request line; false when the connection is to be closed.
    auto handle = [&](std::string bytes) {
        std::string_view text = bytes;
        if (!text.empty() && text.back() == '\n') {
            text.remove_suffix(1);
        }
        // Parsing does not throw: invalid input gives a non-object, so the line is still recorded,
        // with an empty method and the id "null".
        const Json request = Json::parse(text, nullptr, false);
        ReceivedLine line{index, bytes, {}, nullptr, Clock::now()};
        std::string id_text = "null";
        if (request.is_object()) {
            if (auto it = request.find("method"); it != request.end() && it->is_string()) {
                line.method = it->get<std::string>();
            }
            if (auto it = request.find("params"); it != request.end()) {
                line.params = *it;
            }
            if (auto it = request.find("request_id"); it != request.end()) {
                id_text = it->dump();
            }
        }
        const std::string method = line.method;
        {
            std::lock_guard lock(mutex_);
            received_.push_back(std::move(line));
            changed_.notify_all();
        }
        // The line is recorded before the reply is chosen and written, so a test woken by
        // wait_for_requests may see the request before its answer has gone out.
        const Reply reply = reply_for(method);
        if (reply.kind() == Reply::Kind::Close) {
            return false;
        }
        if (reply.kind() == Reply::Kind::Silent) {
            // A Silent reply keeps the connection open unless and_close() was used.
            return !reply.closes();
        }
        std::string out = reply.render(id_text);
        // Only the first "ok" subscription starts the script. The script is copied, so later
        // set_events() calls leave this connection's copy unchanged.
        if (method == "subscribe_events" && reply.kind() == Reply::Kind::Ok && !subscribed) {
            {
                std::lock_guard lock(mutex_);
                events = events_;
            }
            subscribed = true;
            step = 0;
            // Leading steps that are neither held nor paused go out in the same write as the
            // reply.
            while (step < events.steps.size() && !events.steps[step].held &&
                   events.steps[step].pause.count() <= 0) {
                out += events.steps[step++].bytes;
            }
            // The next step's pause counts from this reply.
            last_write = Clock::now();
        }
        return write_all(fd, stop_fd, out) && !reply.closes();
    };

    std::array<char, 65536> buffer{};
    bool events_done = false;
    for (;;) {
        // The script has ended. A repeating script starts over; an empty script counts as done so
        // that the loop does not spin.
        if (subscribed && !events_done && step >= events.steps.size()) {
            if (events.repeat && !events.steps.empty()) {
                step = 0;
            } else {
                events_done = true;
                mark([](ConnectionRecord& record) { record.events_sent = true; });
                if (events.close_after) {
                    return;
                }
            }
        }
        const bool events_due = subscribed && !events_done;
        if (!events_due && input_ended) {
            // Nothing more to read or write: stay open until stopped, like an idle daemon.
            pollfd stop{stop_fd, POLLIN, 0};
            while (::poll(&stop, 1, -1) < 0 && errno == EINTR) {
            }
            return;
        }
        const std::optional<Clock::time_point> write_at =
            events_due ? due_at() : std::optional<Clock::time_point>{};
        // With no write due, poll waits without bound. Rounding up keeps poll from waking just
        // before the due time and spinning; a time already past gives 0.
        int timeout_ms = -1;
        if (write_at) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*write_at - Clock::now());
            timeout_ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        // A descriptor of -1 makes poll skip that entry once the client's input has ended.
        std::array<pollfd, 3> fds{pollfd{stop_fd, POLLIN, 0},
                                  pollfd{input_ended ? -1 : fd, POLLIN, 0},
                                  pollfd{wake.get(), POLLIN, 0}};
        const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        if (fds[2].revents != 0) {
            std::uint64_t releases = 0; // only resets the counter: due_at() reads the releases
            [[maybe_unused]] const ssize_t ignored = ::read(wake.get(), &releases, sizeof releases);
        }
        if (fds[1].revents != 0) {
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            // EINTR and EAGAIN are ignored; a negative result then matches neither branch below.
            if (got < 0 && errno != EINTR && errno != EAGAIN) {
                return;
            }
            // End of stream: a last line without a newline is still handled as a request, and a
            // subscribed connection goes on playing its events.
            if (got == 0) {
                input_ended = true;
                mark([](ConnectionRecord& record) { record.client_shut_down = true; });
                if (!pending.empty() && !handle(std::exchange(pending, {}))) {
                    return;
                }
                if (!subscribed) {
                    return;
                }
            }
            if (got > 0) {
                pending.append(buffer.data(), static_cast<std::size_t>(got));
                std::size_t newline;
                // Handles each complete line; a trailing partial line stays in `pending` until
                // more input arrives.
                while ((newline = pending.find('\n')) != std::string::npos) {
                    std::string line = pending.substr(0, newline + 1);
                    pending.erase(0, newline + 1);
                    if (!handle(std::move(line))) {
                        return;
                    }
                }
            }
        }
        // At most one step is written per pass, so the next pass checks for the end of the script
        // and works out the next due time; only held steps advance held_passed.
        if (write_at && Clock::now() >= *write_at) {
            if (!write_all(fd, stop_fd, events.steps[step].bytes)) {
                return;
            }
            held_passed += events.steps[step].held ? 1 : 0;
            ++step;
            last_write = Clock::now();
        }
    }
}

} // namespace quorvane::testing
