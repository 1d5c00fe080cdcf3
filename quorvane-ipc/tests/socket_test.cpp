/*
 * Checks how UnixStream connects, sends, receives and half-closes over Unix-domain sockets, with
 * each socket file placed in a TempDir that is removed when its test ends. Connection failures run
 * as a table crossed with a deadline flag, so every case goes through both connect paths and must
 * give the same std::errc. The other tests take two joined streams from connected_pair and cover
 * timeouts, partial writes, a closed peer, half-closing and a default-constructed stream.
 */
#include "connected_pair.hpp"
#include "quorvane/ipc/socket.hpp"
#include "temp_dir.hpp"

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvane::ipc {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::connected_pair;
using testing_support::TempDir;

// A path inside `dir` that is exactly `length` bytes long.
fs::path path_of_length(const fs::path& dir, std::size_t length) {
    // The 's' padding makes up whatever the directory prefix leaves: a 30-byte prefix, slash
    // included, and a length of 108 give 78 padding bytes. The length must exceed the prefix size.
    const std::string prefix = dir.string() + "/";
    return prefix + std::string(length - prefix.size(), 's');
}

// Listens on the abstract socket name made of a single NUL byte, the address that a naive
// conversion of the empty path produces. Another test process may hold the name already; either
// way something listens there while the returned descriptor lives.
class AbstractListener {
public:
    AbstractListener() {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The family field plus one byte gives a sun_path of just its first byte, which the
        // zero-initialised address leaves as NUL; on Linux that names an abstract socket, with no
        // file behind it.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1);
        // If the name is already taken, bind fails and the descriptor stays open without
        // listening; the other holder is then the listener.
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            ::listen(fd_, 4);
        }
    }
    ~AbstractListener() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    AbstractListener(const AbstractListener&) = delete;
    AbstractListener& operator=(const AbstractListener&) = delete;

private:
    int fd_ = -1;
};

struct ConnectFailure {
    const char* name;
    std::errc expected;
};

void PrintTo(const ConnectFailure& c, std::ostream* os) {
    *os << c.name;
}

class ConnectFailures : public testing::TestWithParam<std::tuple<ConnectFailure, bool>> {};

TEST_P(ConnectFailures, ReportTheSystemError) {
    const auto& [failure, with_deadline] = GetParam();
    TempDir dir;
    fs::path path;
    std::optional<AbstractListener> abstract;
    const std::string name = failure.name;
    // The case name picks the setup; each branch leaves in `path` an address that must fail to
    // connect.
    if (name == "missing") {
        path = dir.path() / "nothing.sock";
    } else if (name == "regular_file") {
        path = dir.path() / "file";
        std::ofstream(path) << "x";
    } else if (name == "nobody_listening") {
        path = dir.path() / "stale.sock";
        // The socket file stays behind when its listener goes.
        ASSERT_TRUE(UnixListener::bind(path).has_value());
    } else if (name == "path_of_108_bytes") {
        // sun_path holds 108 bytes including the terminating NUL, so a 108-byte path is one too
        // many and must be refused, not cut short.
        path = path_of_length(dir.path(), 108);
    } else if (name == "path_of_200_bytes") {
        path = path_of_length(dir.path(), 200);
    } else if (name == "empty_path") {
        // Something listening on the abstract name "\0" must not be reached through "".
        abstract.emplace();
        path = fs::path();
    } else if (name == "nul_byte_in_path") {
        // The explicit length keeps the embedded NUL that a C-string constructor would stop at;
        // the path must be rejected, not read up to the NUL.
        path = dir.path().string() + std::string("/a\0b", 4);
    }
    const Deadline deadline = with_deadline ? deadline_after(1s) : std::nullopt;
    auto stream = UnixStream::connect(path, deadline);
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error(), failure.expected) << stream.error().message();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectFailures,
    testing::Combine(
        testing::Values(ConnectFailure{"missing", std::errc::no_such_file_or_directory},
                        ConnectFailure{"regular_file", std::errc::connection_refused},
                        ConnectFailure{"nobody_listening", std::errc::connection_refused},
                        ConnectFailure{"path_of_108_bytes", std::errc::filename_too_long},
                        ConnectFailure{"path_of_200_bytes", std::errc::filename_too_long},
                        ConnectFailure{"nul_byte_in_path", std::errc::invalid_argument},
                        ConnectFailure{"empty_path", std::errc::no_such_file_or_directory}),
        testing::Bool()),
    [](const auto& info) {
        // Names such as "missing" and "missing_with_deadline" tell the two runs of a case apart.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_with_deadline" : "");
    });

TEST(UnixStream, LongestPathThatFitsConnects) {
    TempDir dir;
    // 107 bytes plus the terminating NUL fill sun_path exactly.
    const fs::path path = path_of_length(dir.path(), 107);
    auto listener = UnixListener::bind(path);
    ASSERT_TRUE(listener.has_value()) << listener.error().message();
    EXPECT_TRUE(UnixStream::connect(path).has_value());
    EXPECT_TRUE(UnixStream::connect(path, deadline_after(1s)).has_value());
}

TEST(UnixStream, ConnectWithDeadlineGivesUpWhenTheListenerQueueStaysFull) {
    TempDir dir;
    const fs::path path = dir.path() / "busy.sock";
    auto listener = UnixListener::bind(path, 0);
    ASSERT_TRUE(listener.has_value());
    // Nobody accepts: fill the queue until a connect would have to wait.
    std::vector<UnixStream> queued;
    // Each stream waiting in the queue is kept alive in `queued` so it keeps holding its place;
    // the first connect that times out ends the loop, and any other error fails the test.
    for (int i = 0; i < 16; ++i) {
        auto stream = UnixStream::connect(path, deadline_after(20ms));
        if (!stream) {
            ASSERT_EQ(stream.error(), std::errc::timed_out) << stream.error().message();
            break;
        }
        queued.push_back(std::move(*stream));
    }
    ASSERT_LT(queued.size(), 16u) << "the listener queue never filled";
    // Only this connect is timed: it must wait out the full 100 ms before giving up, and the 5 s
    // bound catches one that blocks far past its deadline.
    const auto start = Clock::now();
    auto stream = UnixStream::connect(path, deadline_after(100ms));
    const auto waited = Clock::now() - start;
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error(), std::errc::timed_out);
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 5s);
}

TEST(UnixStream, WriteToAClosedPeerIsAnErrorNotASignal) {
    // SIGPIPE keeps its default action here: if a send raised it, the test program would die.
    auto pair = connected_pair();
    ASSERT_TRUE(pair.has_value());
    pair->second.close();
    // Deadline{} means no deadline, so both send paths must report broken_pipe.
    for (const Deadline deadline : {Deadline{}, deadline_after(1s)}) {
        EXPECT_EQ(pair->first.send_all("hello\n", deadline), std::errc::broken_pipe);
    }
}

TEST(UnixStream, LargeWritesContinueAfterPartialWrites) {
    auto pair = connected_pair();
    ASSERT_TRUE(pair.has_value());
    // 4 MiB is far more than a socket buffer holds, so send_all must resume after partial writes.
    const std::string data(4 * 1024 * 1024, 'q');
    std::size_t total = 0;
    // The reader counts until receive_some reports end of stream (0) or an error; `total` is read
    // only after join, so it needs no other synchronisation.
    std::thread reader([&] {
        std::vector<char> buffer(65536);
        for (;;) {
            auto got = pair->second.receive_some(buffer);
            if (!got || *got == 0) {
                break;
            }
            total += *got;
        }
    });
    EXPECT_FALSE(pair->first.send_all(data, deadline_after(10s)));
    EXPECT_FALSE(pair->first.send_all(data));
    pair->first.close();
    reader.join();
    EXPECT_EQ(total, 2 * data.size());
}

TEST(UnixStream, ReceiveWithDeadlineTimesOutOnASilentPeer) {
    auto pair = connected_pair();
    ASSERT_TRUE(pair.has_value());
    char buffer[16];
    const auto start = Clock::now();
    // The peer never sends, so only the deadline can end this call.
    auto got = pair->first.receive_some(buffer, deadline_after(50ms));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), std::errc::timed_out);
    EXPECT_GE(Clock::now() - start, 50ms);
}

TEST(UnixStream, ShutdownWriteEndsThePeersInputButKeepsOursOpen) {
    auto pair = connected_pair();
    ASSERT_TRUE(pair.has_value());
    auto& [ours, theirs] = *pair;
    // Half-closing ends the peer's input with a 0-byte read, yet data still flows the other way.
    ASSERT_FALSE(ours.shutdown_write());
    char buffer[16];
    auto got = theirs.receive_some(buffer, deadline_after(1s));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, 0u);
    ASSERT_FALSE(theirs.send_all("still here"));
    got = ours.receive_some(buffer, deadline_after(1s));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::string(buffer, *got), "still here");
}

TEST(UnixStream, OperationsOnAClosedStreamFailWithoutTouchingAnyDescriptor) {
    UnixStream stream;
    char buffer[4];
    EXPECT_EQ(stream.send_all("x"), std::errc::not_connected);
    EXPECT_EQ(stream.receive_some(buffer).error(), std::errc::not_connected);
    EXPECT_EQ(stream.shutdown_write(), std::errc::not_connected);
}

} // namespace
} // namespace quorvane::ipc
