// The quorvane-fake-daemon program, as shell-driven tests and the demo run it.
#include "quorvane/ipc/client.hpp"
#include "temp_dir.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared here so posix_spawn can hand the test's own environment to the program.
extern char** environ;

namespace quorvane::ipc {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::TempDir;

// The program running with its standard output on a pipe; killed on destruction if still there.
class Program {
public:
    // Failures here are only recorded through EXPECT, so the test carries on and fails at its
    // later checks.
    explicit Program(std::vector<std::string> args) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        // The parent keeps only the read end; its copy of the write end is closed after spawning,
        // so reads see end-of-file once the program has exited.
        out_ = UniqueFd{fds[0]};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child gets the write end as its stdout and drops the read end it has no use for.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        args.insert(args.begin(), QUORVANE_FAKE_DAEMON_PROGRAM);
        std::vector<char*> argv;
        for (auto& arg : args) {
            // argv points into the strings of args, so args must stay alive and unchanged until
            // posix_spawn returns.
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
    }
    // Kills and reaps a program the test did not finish, so no process outlives the test.
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Output until `needle` shows up or a few seconds pass.
    std::string read_until(std::string_view needle) {
        // Polls in 100 ms slices so the five-second limit is rechecked even while the program is
        // silent. output_ builds up across calls, so a later call also sees text read by earlier
        // ones.
        const auto give_up = Clock::now() + 5s;
        while (output_.find(needle) == std::string::npos && Clock::now() < give_up) {
            pollfd entry{out_.get(), POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(out_.get(), buffer, sizeof buffer);
            // End of file or a read error ends the wait early; whatever was gathered is still
            // returned.
            if (got <= 0) {
                break;
            }
            output_.append(buffer, static_cast<std::size_t>(got));
        }
        return output_;
    }

    // Sends `signal` (if any) and returns the exit status, or -1 when it did not exit normally.
    int finish(int signal) {
        // A signal of 0 sends nothing and just waits for the program to exit on its own.
        if (signal != 0) {
            ::kill(pid_, signal);
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Marks the process as reaped so the destructor neither kills it nor waits for it again.
        pid_ = -1;
        // A death by signal gives -1, so expecting 0 after SIGTERM also checks that the program
        // caught the signal and exited normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    UniqueFd out_;
    std::string output_;
};

// The script fails the first get_hud_scale and answers the second. After the subscription it sends
// one valid event, then one line that does not parse, then closes.
TEST(FakeDaemonProgram, ServesItsScriptAndEchoesRequestsUntilTerminated) {
    TempDir dir;
    const fs::path socket = dir.path() / "daemon.sock";
    const fs::path script = dir.path() / "script.json";
    std::ofstream(script) << R"({
        "replies": {
            "get_hud_scale": [{"err": {"code": "internal", "message": "not yet"}}, {"ok": 1.5}]
        },
        "events": [
            {"event": {"api_version": 1, "timestamp": "2024-05-01T12:00:00Z",
                       "payload": {"type": "volume_changed", "percent": 33, "muted": true}}},
            {"line": "not an event", "pause_ms": 20}
        ],
        "close_after_events": true
    })";
    Program program({"--socket", socket.string(), "--script", script.string(), "--echo"});
    // Waiting for the listening line makes sure the socket exists before the client tries to
    // connect.
    ASSERT_NE(program.read_until("\n").find("listening on " + socket.string() + "\n"),
              std::string::npos);

    auto client = IpcClient::connect(socket, 5000ms);
    ASSERT_TRUE(client.has_value()) << client.error().to_string();
    EXPECT_EQ(client->get_hud_scale().error().to_string(), "Server error: not yet");
    EXPECT_EQ(client->get_hud_scale().value_or(0), 1.5);
    // A method with no scripted reply yields an error, not a value.
    EXPECT_FALSE(client->get_volume().has_value()); // not scripted
    auto stream = std::move(*client).subscribe();
    ASSERT_TRUE(stream.has_value()) << stream.error().to_string();
    auto event = stream->next();
    ASSERT_TRUE(event.has_value()) << event.error().to_string();
    EXPECT_EQ(std::get<api::EventPayload::VolumeChanged>(event->payload.value).percent, 33);
    // The unparseable line comes out as a JSON error, and the scripted close comes out as
    // ConnectionClosed.
    EXPECT_TRUE(stream->next().error().is<IpcError::Json>());
    EXPECT_TRUE(stream->next().error().is<IpcError::ConnectionClosed>());

    // Reading until the subscribe request is echoed makes sure the earlier get_hud_scale echo is
    // already in the output.
    const std::string output = program.read_until(R"("method":"subscribe_events")");
    EXPECT_NE(
        output.find(R"(0 {"request_id":1,"api_version":1,"method":"get_hud_scale","params":null})"),
        std::string::npos)
        << output;
    EXPECT_EQ(program.finish(SIGTERM), 0);
    // On a clean SIGTERM shutdown the program removes its socket file.
    EXPECT_FALSE(fs::exists(socket));
}

TEST(FakeDaemonProgram, RejectsABadCommandLineOrScript) {
    TempDir dir;
    const fs::path script = dir.path() / "script.json";
    std::ofstream(script) << R"({"replies": {"get_volume": {"sometimes": true}}})";
    // Each of these cases must exit with status 2: no arguments, --socket without a value, an
    // unknown flag, a script with a reply entry of an unknown form, and a script path that does
    // not exist.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--socket"},
        {"--socket", (dir.path() / "a.sock").string(), "--bogus"},
        {"--socket", (dir.path() / "b.sock").string(), "--script", script.string()},
        {"--socket", (dir.path() / "c.sock").string(), "--script", (dir.path() / "none").string()},
    };
    for (const auto& args : cases) {
        Program program(args);
        // finish(0) sends no signal, so each case also checks that the program exits by itself.
        EXPECT_EQ(program.finish(0), 2) << testing::PrintToString(args);
    }
}

} // namespace
} // namespace quorvane::ipc
