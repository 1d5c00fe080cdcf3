/*
 * Wraps Unix-domain stream sockets: a move-only descriptor owner, a connecting side, a listening
 * side, and send and receive calls that take an optional absolute deadline. Both connect and bind
 * first turn the path into a sockaddr_un through make_address. With a deadline, connect runs on a
 * non-blocking socket and retries until the deadline, then switches the socket back to blocking.
 * Later reads and writes then wait in ppoll for readiness and pass MSG_DONTWAIT, so a readiness
 * race turns into a retry instead of a block. Without a deadline the calls block in the kernel and
 * only EINTR is retried.
 */
#include "quorvane/ipc/socket.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace quorvane::ipc {
namespace {

// Reads errno as it is now, so it must be called right after the failing call, before anything
// else can overwrite errno.
std::error_code last_error() {
    return {errno, std::system_category()};
}

// Fills `address` and `length` only on success; after an error they must not be used. A 10-byte
// path gives a length of offsetof(sun_path) + 11, which counts the family field, the path and its
// NUL.
std::error_code make_address(const std::filesystem::path& path, sockaddr_un& address,
                             socklen_t& length) {
    const std::string& text = path.native();
    // An empty name would address Linux's abstract socket namespace, where any local process
    // may listen: the empty path names no socket at all.
    if (text.empty()) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    // The kernel would read an embedded NUL as the end of the path, so such a path is refused
    // instead of being cut short.
    if (text.find('\0') != std::string::npos) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The address holds the path and its terminating NUL byte.
    if (text.size() >= sizeof address.sun_path) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    std::memcpy(address.sun_path, text.data(), text.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1);
    return {};
}

// Writes the flags back only when O_NONBLOCK actually changes, so a descriptor that is already in
// the wanted mode costs one fcntl call.
std::error_code set_nonblocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        return last_error();
    }
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) < 0) {
        return last_error();
    }
    return {};
}

// Waits until `fd` is ready for `events` (poll flags) or the deadline passes. Without a deadline
// it returns at once: the caller's blocking call does the waiting. Interrupted waits resume.
std::error_code wait_ready(int fd, short events, Deadline deadline) {
    if (!deadline) {
        return {};
    }
    // The time left is computed again on every pass, so a wait that EINTR cut short resumes with
    // only the remaining time, not the full span.
    for (;;) {
        const auto now = Clock::now();
        if (now >= *deadline) {
            return std::make_error_code(std::errc::timed_out);
        }
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - now);
        timespec timeout{};
        // Splits the remaining nanoseconds into ppoll's two fields: 1.5 s left gives tv_sec 1 and
        // tv_nsec 500000000.
        timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
        pollfd entry{fd, events, 0};
        const int ready = ::ppoll(&entry, 1, &timeout, nullptr);
        if (ready > 0) {
            // Errors and hang-ups are reported by the read or write that follows.
            return {};
        }
        // A return of 0 means ppoll timed out; the loop comes round, sees that the deadline has
        // passed and returns timed_out.
        if (ready < 0 && errno != EINTR) {
            return last_error();
        }
    }
}

// A non-blocking connect to a listener whose queue is full fails with EAGAIN instead of waiting
// (Unix sockets do not report EINPROGRESS for that), so it is retried until the deadline.
std::error_code connect_until(int fd, const sockaddr_un& address, socklen_t length,
                              Clock::time_point deadline) {
    using namespace std::chrono_literals;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            return {};
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        // The connection is still pending. Once the socket is writable, SO_ERROR holds the final
        // result of the connect.
        if (error == EINPROGRESS || error == EALREADY) {
            if (auto waited = wait_ready(fd, POLLOUT, deadline)) {
                return waited;
            }
            int so_error = 0;
            socklen_t size = sizeof so_error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &size) < 0) {
                return last_error();
            }
            return so_error == 0 ? std::error_code{}
                                 : std::error_code{so_error, std::system_category()};
        }
        // Any error other than EAGAIN is final and is returned unchanged.
        if (error != EAGAIN) {
            return {error, std::system_category()};
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return std::make_error_code(std::errc::timed_out);
        }
        // Sleeps at most 2 ms between attempts and never past the deadline: with 0.5 ms left it
        // sleeps 0.5 ms, and the next pass reports timed_out.
        std::this_thread::sleep_for(std::min<Clock::duration>(2ms, deadline - now));
    }
}

} // namespace

// Turns a relative timeout into one absolute point, so that several calls sharing the result all
// end by the same moment; no timeout means waiting without bound.
Deadline deadline_after(std::optional<std::chrono::milliseconds> timeout) {
    if (!timeout) {
        return std::nullopt;
    }
    return Clock::now() + *timeout;
}

// Without the self check, reset() would close the descriptor before release() could hand it over,
// and the object would end up holding -1.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    reset();
}

// Gives up ownership without closing; the caller must close the returned descriptor.
int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Setting -1 after close stops a second reset() or the destructor from closing a number that may
// by then belong to another file.
void UniqueFd::reset() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::expected<UnixStream, std::error_code> UnixStream::connect(const std::filesystem::path& path,
                                                               Deadline deadline) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (auto error = make_address(path, address, length)) {
        return std::unexpected(error);
    }
    // The socket is non-blocking only when a deadline is given, because only connect_until can
    // cope with EAGAIN; CLOEXEC keeps it out of exec'd children.
    const int type = SOCK_STREAM | SOCK_CLOEXEC | (deadline ? SOCK_NONBLOCK : 0);
    UniqueFd fd{::socket(AF_UNIX, type, 0)};
    if (!fd.valid()) {
        return std::unexpected(last_error());
    }
    if (deadline) {
        if (auto error = connect_until(fd.get(), address, length, *deadline)) {
            return std::unexpected(error);
        }
        // Reads and writes stay blocking; with a deadline they wait in poll() first.
        if (auto error = set_nonblocking(fd.get(), false)) {
            return std::unexpected(error);
        }
    } else {
        // Blocking connect that retries only on EINTR; any other error is returned.
        for (;;) {
            if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
                break;
            }
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_error());
        }
    }
    return UnixStream{std::move(fd)};
}

// Loops until every byte has gone out, shrinking the view by each partial send. MSG_NOSIGNAL makes
// a closed peer produce an EPIPE error instead of SIGPIPE.
std::error_code UnixStream::send_all(std::string_view data, Deadline deadline) {
    if (!fd_.valid()) {
        return std::make_error_code(std::errc::not_connected);
    }
    const int flags = MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0);
    while (!data.empty()) {
        if (auto error = wait_ready(fd_.get(), POLLOUT, deadline)) {
            return error;
        }
        const ssize_t sent = ::send(fd_.get(), data.data(), data.size(), flags);
        if (sent < 0) {
            // With a deadline, EAGAIN means the readiness was spurious; the loop goes back to
            // wait_ready, which also checks the deadline again.
            if (errno == EINTR || (deadline && (errno == EAGAIN || errno == EWOULDBLOCK))) {
                continue;
            }
            return last_error();
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

// Returns after the first successful recv, which may fill only part of the buffer; a result of 0
// means the peer closed its sending side, or that the buffer was empty.
std::expected<std::size_t, std::error_code> UnixStream::receive_some(std::span<char> buffer,
                                                                     Deadline deadline) {
    if (!fd_.valid()) {
        return std::unexpected(std::make_error_code(std::errc::not_connected));
    }
    const int flags = deadline ? MSG_DONTWAIT : 0;
    for (;;) {
        if (auto error = wait_ready(fd_.get(), POLLIN, deadline)) {
            return std::unexpected(error);
        }
        const ssize_t got = ::recv(fd_.get(), buffer.data(), buffer.size(), flags);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno == EINTR || (deadline && (errno == EAGAIN || errno == EWOULDBLOCK))) {
            continue;
        }
        return std::unexpected(last_error());
    }
}

// Half-close: the peer sees end of stream, while this side can still receive.
std::error_code UnixStream::shutdown_write() {
    if (!fd_.valid()) {
        return std::make_error_code(std::errc::not_connected);
    }
    if (::shutdown(fd_.get(), SHUT_WR) < 0) {
        return last_error();
    }
    return {};
}

// The path is not unlinked first, so bind fails if a file already exists there. The listening
// socket stays blocking.
std::expected<UnixListener, std::error_code> UnixListener::bind(const std::filesystem::path& path,
                                                                int backlog) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (auto error = make_address(path, address, length)) {
        return std::unexpected(error);
    }
    UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (!fd.valid()) {
        return std::unexpected(last_error());
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) < 0 ||
        ::listen(fd.get(), backlog) < 0) {
        return std::unexpected(last_error());
    }
    return UnixListener{std::move(fd)};
}

std::expected<UnixStream, std::error_code> UnixListener::accept() {
    for (;;) {
        // Blocks until a client arrives; the peer address is not collected, and the new stream
        // gets CLOEXEC.
        const int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            return UnixStream{UniqueFd{fd}};
        }
        if (errno != EINTR) {
            return std::unexpected(last_error());
        }
    }
}

} // namespace quorvane::ipc
