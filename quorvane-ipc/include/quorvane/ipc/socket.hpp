#pragma once

// Blocking Unix-domain stream sockets owned by small RAII types.
//
// Every operation runs on the calling thread. An optional deadline bounds the wait: without one
// the call blocks as long as the peer makes it wait; with one, the call waits with poll() and
// gives std::errc::timed_out once the deadline has passed. Sends never raise SIGPIPE: a write to
// a closed peer comes back as an error (EPIPE).

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

namespace quorvane::ipc {

using Clock = std::chrono::steady_clock;

// The point in time when a blocking operation gives up; none means "wait without limit".
using Deadline = std::optional<Clock::time_point>;

// A deadline `timeout` from now, or none when no timeout is given.
Deadline deadline_after(std::optional<std::chrono::milliseconds> timeout);

// Owns one file descriptor and closes it on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset();

private:
    int fd_ = -1;
};

// One connected Unix-domain stream socket.
class UnixStream {
public:
    UnixStream() = default;
    explicit UnixStream(UniqueFd fd) : fd_(std::move(fd)) {}

    // Connects to the socket at `path`. A path that does not fit a socket address (108 bytes or
    // more) fails with ENAMETOOLONG, one holding a NUL byte with EINVAL; otherwise the error is
    // the system's (ENOENT, ECONNREFUSED, EACCES, ...), or timed_out when the deadline passes
    // while the listener's queue is full.
    static std::expected<UnixStream, std::error_code> connect(const std::filesystem::path& path,
                                                              Deadline deadline = std::nullopt);

    // Writes all of `data`, continuing after partial writes.
    std::error_code send_all(std::string_view data, Deadline deadline = std::nullopt);

    // Reads at most `buffer.size()` bytes; 0 means the peer ended the stream.
    std::expected<std::size_t, std::error_code> receive_some(std::span<char> buffer,
                                                             Deadline deadline = std::nullopt);

    // Ends the sending direction; the peer reads the end of the stream, this side can still read.
    std::error_code shutdown_write();

    void close() { fd_.reset(); }

private:
    UniqueFd fd_;
};

// A listening Unix-domain stream socket; the socket file is left in place on destruction.
class UnixListener {
public:
    static std::expected<UnixListener, std::error_code> bind(const std::filesystem::path& path,
                                                             int backlog = 64);

    // Waits for and accepts one connection.
    std::expected<UnixStream, std::error_code> accept();

    int fd() const { return fd_.get(); }

private:
    explicit UnixListener(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

} // namespace quorvane::ipc
