// The program's command line as a user meets it: help and errors end the process before the
// toolkit or the logger start.

#include "bar_process.hpp"

#include <gtest/gtest.h>

#ifndef QUORVANE_HUD_BINARY
#error "QUORVANE_HUD_BINARY must name the program under test"
#endif

namespace quorvane::hud {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

struct Row {
    std::vector<std::string> args;
    std::optional<std::string> socket_env;
    int status;
    bool help;
};

TEST(ProgramCliTest, HelpAndErrorsEndTheProcessWithTheirStatus) {
    const std::vector<Row> rows = {
        {{"--help"}, std::nullopt, 0, true},
        {{"--anchor", "left", "-h"}, std::nullopt, 0, true},
        {{"--bogus"}, std::nullopt, 2, false},
        {{"--height", "4294967296"}, std::nullopt, 2, false},
        {{"--socket"}, std::nullopt, 2, false},
        {{}, std::string(""), 2, false},
        {{"--version"}, std::nullopt, 2, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        std::vector<std::string> argv = {QUORVANE_HUD_BINARY};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        // No display at all: nothing here may get as far as the toolkit.
        ChildProcess p(argv, {{"QUORVANE_SOCKET", row.socket_env},
                              {"WAYLAND_DISPLAY", std::nullopt},
                              {"DISPLAY", std::nullopt}});
        auto status = p.wait_exit(10s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, row.status);
        if (row.help) {
            EXPECT_NE(p.out_text().find("GTK4 layer-shell HUD for quorvaned"), std::string::npos);
            EXPECT_NE(p.out_text().find("Usage: quorvane-hud"), std::string::npos) << p.out_text();
            EXPECT_EQ(p.err_text(), "");
        } else {
            EXPECT_EQ(p.out_text(), ""); // not even the start line: the logger never started
            EXPECT_NE(p.err_text(), "");
        }
        EXPECT_EQ(p.out_text().find("Starting Quorvane HUD"), std::string::npos);
    }
}

} // namespace
} // namespace quorvane::hud
