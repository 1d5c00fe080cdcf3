// run-in-sway.sh itself: the command's status comes back, its environment is the documented
// one, and nothing it started outlives it.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace {

// Runs the script named by QUORVANE_HARNESS_SCRIPT through popen with a time limit and an inner
// bash command, merges stderr into stdout, and records the output and exit status in Result. The
// tests check that the inner command's status comes back unchanged and that the inner environment
// has the expected sockets, variables and permissions. They also check that afterwards the
// compositor process and the scratch directory's parent are gone, and that the time limit ends a
// hanging command with 124.
struct Result {
    int status = -1;
    std::string output;
};

// The inner command is wrapped in single quotes, so it must not contain one itself. status stays
// -1 when popen fails or the shell did not exit normally.
Result run_script(const std::string& inner, int timeout_s = 20) {
    std::string command = fmt::format("{} --timeout {} -- bash -c '{}' 2>&1",
                                      QUORVANE_HARNESS_SCRIPT, timeout_s, inner);
    Result result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    // fgets stops at each newline or after 4095 bytes, so long lines are appended in pieces.
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        result.output += buffer.data();
    }
    int wait_status = pclose(pipe);
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return result;
}

TEST(HarnessScript, ReturnsTheCommandsExitStatus) {
    for (int status : {0, 1, 7}) {
        EXPECT_EQ(run_script(fmt::format("exit {}", status)).status, status);
    }
}

// With set -e, the first failed check ends the script before echo ok. The checks ask for an
// absolute socket path owned by uid 65534, no DISPLAY variable, and a runtime directory of mode
// 700 owned by the caller.
TEST(HarnessScript, GivesTheClientItsOwnEnvironment) {
    Result result =
        run_script("set -e; "
                   "[[ $WAYLAND_DISPLAY == /* && -S $WAYLAND_DISPLAY ]]; "
                   "[[ -S $SWAYSOCK ]]; "
                   "[[ -z ${DISPLAY+x} ]]; "
                   "[[ $GDK_BACKEND == wayland && $GSK_RENDERER == cairo && $GTK_A11Y == none ]]; "
                   "[[ -n $DBUS_SESSION_BUS_ADDRESS ]]; "
                   "[[ $(stat -c %a $XDG_RUNTIME_DIR) == 700 && $(stat -c %u $XDG_RUNTIME_DIR) == "
                   "$(id -u) ]]; "
                   "[[ $(stat -c %u $WAYLAND_DISPLAY) == 65534 ]]; "
                   "[[ -d $QUORVANE_HARNESS_DIR && -w $QUORVANE_HARNESS_DIR ]]; "
                   "swaymsg -t get_version >/dev/null; "
                   "echo ok");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("ok"), std::string::npos) << result.output;
}

TEST(HarnessScript, StopsTheCompositorAndRemovesItsFiles) {
    // The IPC socket is named sway-ipc.<uid>.<pid>.sock.
    Result result = run_script("echo dir=$QUORVANE_HARNESS_DIR; "
                               "basename $SWAYSOCK | cut -d. -f3 | sed s/^/pid=/");
    ASSERT_EQ(result.status, 0) << result.output;
    // Returns the text after key= up to the newline. Lines dir=/a/b and pid=42 give "/a/b" and
    // "42"; a missing key gives an empty string.
    auto field = [&](const std::string& key) {
        auto pos = result.output.find(key + "=");
        if (pos == std::string::npos) {
            return std::string();
        }
        auto end = result.output.find('\n', pos);
        return result.output.substr(pos + key.size() + 1, end - pos - key.size() - 1);
    };
    std::string dir = field("dir");
    std::string pid = field("pid");
    ASSERT_FALSE(dir.empty()) << result.output;
    ASSERT_FALSE(pid.empty()) << result.output;
    // The script must have removed the parent of QUORVANE_HARNESS_DIR, and no /proc entry may
    // remain for the compositor's pid.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir).parent_path()));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid)) << "sway " << pid << " still runs";
}

TEST(HarnessScript, TimeoutEndsAHangingCommand) {
    Result result = run_script("exec sleep 600", 1);
    // A command stopped by the time limit reports 124, as timeout(1) does.
    EXPECT_EQ(result.status, 124) << result.output;
}

} // namespace
