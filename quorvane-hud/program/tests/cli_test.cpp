/*
 * Tests parse_args on argument lists that a helper prefixes with a fixed program name, with both
 * output streams captured. QUORVANE_SOCKET is set, emptied or unset for each case by a scoped
 * guard. Valid lines must yield their values and print nothing. Errors must return 2 and write
 * only to standard error, and help must return 0 and write only to standard output. parse_i32 is
 * checked separately and must accept plain decimal only.
 */
#include "quorvane/hud/program/cli.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace quorvane::hud {
namespace {

// Sets or unsets QUORVANE_SOCKET for one test and restores the previous value afterwards.
class SocketEnv {
public:
    // The previous value is saved before any change so the destructor can restore it. A nullptr
    // unsets the variable, which is not the same as an empty value: the tables use both.
    explicit SocketEnv(const char* value) {
        if (const char* old = std::getenv("QUORVANE_SOCKET")) {
            saved_ = old;
        }
        if (value == nullptr) {
            unsetenv("QUORVANE_SOCKET");
        } else {
            setenv("QUORVANE_SOCKET", value, 1);
        }
    }
    // Restores the exact earlier state. That includes unsetting the variable when it was absent
    // before, so one case's environment never leaks into the next.
    ~SocketEnv() {
        if (saved_) {
            setenv("QUORVANE_SOCKET", saved_->c_str(), 1);
        } else {
            unsetenv("QUORVANE_SOCKET");
        }
    }

private:
    std::optional<std::string> saved_;
};

struct Parsed {
    std::expected<Args, int> result;
    std::string out;
    std::string err;
};

// argv holds c_str pointers into `words`, which lives until parse_args returns and is not modified
// after those pointers are taken.
Parsed parse(std::vector<std::string> words) {
    std::vector<const char*> argv{"/usr/bin/quorvane-hud"};
    for (const auto& w : words) {
        argv.push_back(w.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    auto result = parse_args(static_cast<int>(argv.size()), argv.data(), out, err);
    return {std::move(result), out.str(), err.str()};
}

// `env` is the QUORVANE_SOCKET value for the case, with nullptr meaning unset. `socket` is the
// expected path as a string.
struct ValidCase {
    std::vector<std::string> words;
    const char* env;
    std::optional<std::string> socket;
    std::string log_level;
    std::string anchor;
    std::int32_t height;
};

// The rows show that --socket beats the environment and that the environment is used only without
// it. An empty variable is ignored when -s is given. The anchor passes through unchecked, even
// "Bottom" or "". Height takes a sign, leading zeros and the full int32 range. The minimum is
// written as -2147483647 - 1 because 2147483648 does not fit in int.
TEST(CliTest, ValidCommandLinesGiveTheirValues) {
    const std::vector<ValidCase> cases = {
        {{}, nullptr, std::nullopt, "info", "top", 48},
        {{}, "/run/env.sock", "/run/env.sock", "info", "top", 48},
        {{"--socket", "/run/opt.sock"}, "/run/env.sock", "/run/opt.sock", "info", "top", 48},
        {{"-s", "/a b/c.sock"}, nullptr, "/a b/c.sock", "info", "top", 48},
        {{"-s", "/x.sock"}, "", "/x.sock", "info", "top", 48},
        {{"-l", "debug,quorvane_hud=trace"},
         nullptr,
         std::nullopt,
         "debug,quorvane_hud=trace",
         "top",
         48},
        {{"--log-level=warn"}, nullptr, std::nullopt, "warn", "top", 48},
        {{"-a", "bottom"}, nullptr, std::nullopt, "info", "bottom", 48},
        {{"--anchor", "Bottom"}, nullptr, std::nullopt, "info", "Bottom", 48},
        {{"--anchor", ""}, nullptr, std::nullopt, "info", "", 48},
        {{"--height", "0"}, nullptr, std::nullopt, "info", "top", 0},
        {{"--height", "-7"}, nullptr, std::nullopt, "info", "top", -7},
        {{"--height", "+64"}, nullptr, std::nullopt, "info", "top", 64},
        {{"--height", "010"}, nullptr, std::nullopt, "info", "top", 10},
        {{"--height=2147483647"}, nullptr, std::nullopt, "info", "top", 2147483647},
        {{"--height", "-2147483648"}, nullptr, std::nullopt, "info", "top", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        SocketEnv env(c.env);
        auto p = parse(c.words);
        // Stops this case at the first failed parse and prints the error text it produced.
        ASSERT_TRUE(p.result.has_value()) << p.err;
        // Converts the path to a string inside the optional so an absent socket compares equal to
        // nullopt.
        EXPECT_EQ(p.result->socket ? std::optional(p.result->socket->string()) : std::nullopt,
                  c.socket);
        EXPECT_EQ(p.result->log_level, c.log_level);
        EXPECT_EQ(p.result->anchor, c.anchor);
        EXPECT_EQ(p.result->height, c.height);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.err, "");
    }
}

// Each row breaks one rule: an unknown option, a missing value, a height one past either int32
// limit, hex, a fraction, a leading space, a double sign, an unsupported --version, a positional
// word, an empty environment socket with no option, or an empty --socket.
TEST(CliTest, ErrorsGoToStandardErrorWithStatus2) {
    struct ErrorCase {
        std::vector<std::string> words;
        const char* env;
    };
    const std::vector<ErrorCase> cases = {
        {{"--bogus"}, nullptr},
        {{"-x"}, nullptr},
        {{"--socket"}, nullptr},
        {{"--height"}, nullptr},
        {{"--height", "abc"}, nullptr},
        {{"--height", "2147483648"}, nullptr},
        {{"--height", "-2147483649"}, nullptr},
        {{"--height", "0x30"}, nullptr},
        {{"--height", "1.5"}, nullptr},
        {{"--height", " 48"}, nullptr},
        {{"--height", "+-4"}, nullptr},
        {{"--version"}, nullptr},
        {{"extra"}, nullptr},
        {{}, ""},
        {{"--socket", ""}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words) + " env=" + (c.env ? c.env : "<unset>"));
        SocketEnv env(c.env);
        auto p = parse(c.words);
        ASSERT_FALSE(p.result.has_value());
        EXPECT_EQ(p.result.error(), 2);
        EXPECT_EQ(p.out, "");
        EXPECT_NE(p.err, "");
    }
}

TEST(CliTest, HelpGoesToStandardOutputWithStatus0) {
    // Help is given after a valid --height to show it still ends parsing with status 0 and no
    // error output.
    for (const char* flag : {"--help", "-h"}) {
        SocketEnv env(nullptr);
        auto p = parse({"--height", "12", flag});
        ASSERT_FALSE(p.result.has_value());
        EXPECT_EQ(p.result.error(), 0);
        EXPECT_EQ(p.err, "");
        const std::vector<std::string> expected = {
            "GTK4 layer-shell HUD for quorvaned",
            "quorvane-hud",
            "-s,--socket SOCKET",
            "Socket path for quorvaned connection (or set QUORVANE_SOCKET env var)",
            "-l,--log-level LOG_LEVEL=info",
            "Log level",
            "-a,--anchor ANCHOR=top",
            "Anchor position (top, bottom)",
            "--height HEIGHT=48",
            "Height of the HUD bar in pixels",
        };
        for (const auto& text : expected) {
            EXPECT_NE(p.out.find(text), std::string::npos) << text << "\n" << p.out;
        }
        // The help text must not offer any version option.
        EXPECT_EQ(p.out.find("version"), std::string::npos) << p.out;
    }
}

// The rows accept an optional single sign followed by decimal digits, so "-0" and "007" parse. An
// empty string, a bare sign, an exponent, hex, a trailing space or an underscore gives nullopt.
TEST(CliTest, Int32ReaderAcceptsDecimalOnly) {
    const std::vector<std::pair<std::string, std::optional<std::int32_t>>> rows = {
        {"48", 48}, {"+0", 0},   {"-0", 0},   {"007", 7},   {"", {}},    {"+", {}},
        {"-", {}},  {"++1", {}}, {"1e3", {}}, {"0x10", {}}, {"48 ", {}}, {"4_8", {}},
    };
    for (const auto& [text, value] : rows) {
        EXPECT_EQ(parse_i32(text), value) << "'" << text << "'";
    }
}

} // namespace
} // namespace quorvane::hud
