/*
 * Tests the logging library end to end. They cover strict and lenient filter parsing, the choice
 * between the environment variable and the given text, and the exact line and float layouts. They
 * also check that filtered macros evaluate no arguments, that concurrent output stays whole and
 * ordered per thread, and that plain spdlog calls use the same format. Most tests install a
 * `Capture` logger with a filter text and inspect its records. The install tests swap standard
 * output and error for pipes and set environment variables through scoped guards.
 */
#include "quorvane/hud/logging.hpp"
#include "quorvane/hud/testing/log_capture.hpp"

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <spdlog/spdlog.h>
#include <thread>
#include <unistd.h>

namespace qlog = quorvane::hud::log;
using qlog::Level;

namespace {

// One case: a filter text, a level and a target, with the answer `enabled` must give.
struct EnabledRow {
    std::string_view filter;
    Level level;
    std::string_view target;
    bool enabled;
};

TEST(LoggingFilter, DirectivesDecideByMostSpecificTarget) {
    const EnabledRow rows[] = {
        {"info", Level::Info, qlog::kApp, true},
        {"info", Level::Debug, qlog::kApp, false},
        {"INFO", Level::Info, qlog::kMain, true},
        {"Warn", Level::Info, qlog::kMain, false},
        {"warn", Level::Warn, "anything", true},
        {"off", Level::Error, qlog::kMain, false},
        {"", Level::Error, qlog::kMain, false},
        // A target covers the targets below it, not ones that merely share a prefix.
        {"quorvane_hud=debug", Level::Debug, qlog::kVolume, true},
        {"quorvane_hud=debug", Level::Debug, "quorvane_hudx", false},
        {"quorvane_hud::app=debug", Level::Debug, qlog::kMain, false},
        // The most specific directive wins, whatever the order.
        {"quorvane_hud::app=trace,quorvane_hud=error", Level::Trace, qlog::kApp, true},
        {"quorvane_hud=error,quorvane_hud::app=trace", Level::Warn, qlog::kBrightness, false},
        {"debug,quorvane_hud=warn", Level::Info, qlog::kApp, false},
        {"debug,quorvane_hud=warn", Level::Debug, "other", true},
        {"quorvane_hud::app=off,info", Level::Error, qlog::kApp, false},
        // A bare target lets everything through for it and only for it.
        {"quorvane_hud::volume", Level::Trace, qlog::kVolume, true},
        {"quorvane_hud::volume", Level::Error, qlog::kApp, false},
        // The last of equally specific directives wins.
        {"quorvane_hud=trace,quorvane_hud=warn", Level::Info, qlog::kMain, false},
        {" info , quorvane_hud::app = debug ", Level::Debug, qlog::kApp, true},
        {"info,,", Level::Info, qlog::kApp, true},
    };
    // Each row is parsed strictly, and a parse failure stops the test and prints the error text.
    for (const auto& row : rows) {
        auto filter = qlog::Filter::parse(row.filter);
        ASSERT_TRUE(filter.has_value()) << row.filter << ": " << filter.error();
        EXPECT_EQ(filter->enabled(row.level, row.target), row.enabled)
            << "filter \"" << row.filter << "\" level " << qlog::level_label(row.level)
            << " target " << row.target;
    }
}

// Each of these must fail strict parsing, and its error must mention "invalid log directive": bad
// levels, empty or malformed targets, stray "=" signs and a wrong separator.
TEST(LoggingFilter, StrictParseRejectsAnyBadDirective) {
    for (std::string_view text :
         {"x=loud", "info,x=loud", "quorvane_hud=loud", "=info", "quorvane hud=info",
          "quorvane_hud::", "::app", "quorvane_hud::::app", "9lives", "a=b=c",
          "quorvane_hud=", "info;debug"}) {
        auto filter = qlog::Filter::parse(text);
        EXPECT_FALSE(filter.has_value()) << text;
        if (!filter) {
            EXPECT_NE(filter.error().find("invalid log directive"), std::string::npos)
                << filter.error();
        }
    }
}

TEST(LoggingFilter, LenientParseSkipsBadPartsAndKeepsErrors) {
    // `notices` is how many bad parts lenient parsing reported. The last row shows that skipped
    // directives still leave errors enabled when nothing else applies.
    struct Row {
        std::string_view text;
        std::size_t notices;
        Level level;
        std::string_view target;
        bool enabled;
    };
    const Row rows[] = {
        // Nothing valid: errors still get through, nothing else.
        {"x=loud", 1, Level::Error, qlog::kApp, true},
        {"x=loud", 1, Level::Warn, qlog::kApp, false},
        // A bare word that is not a level names a target.
        {"loud", 0, Level::Trace, "loud", true},
        {"loud", 0, Level::Warn, qlog::kApp, false},
        {"", 0, Level::Error, qlog::kMain, true},
        // Valid parts apply next to the skipped ones.
        {"9,quorvane_hud::app=debug", 1, Level::Debug, qlog::kApp, true},
        {"9,quorvane_hud::app=debug", 1, Level::Warn, qlog::kMain, false},
        {"9,quorvane_hud::app=debug", 1, Level::Error, qlog::kMain, true},
        // A default directive given by the text wins over the added one.
        {"debug,x=loud", 1, Level::Debug, qlog::kMain, true},
        {"off", 0, Level::Error, qlog::kMain, false},
        {"info", 0, Level::Info, qlog::kMain, true},
    };
    for (const auto& row : rows) {
        std::vector<std::string> notices;
        auto filter = qlog::Filter::parse_lenient(row.text, notices);
        EXPECT_EQ(notices.size(), row.notices) << row.text;
        EXPECT_EQ(filter.enabled(row.level, row.target), row.enabled)
            << "text \"" << row.text << "\" level " << qlog::level_label(row.level);
    }
    // The notice must quote the directive it skipped so the user can find it.
    std::vector<std::string> notices;
    (void)qlog::Filter::parse_lenient("info,quorvane_hud=loud", notices);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("quorvane_hud=loud"), std::string::npos) << notices[0];
}

TEST(LoggingFilter, VariableWinsOnlyWhenValidAsAWhole) {
    // An `env` of nullopt stands for an unset variable, and an empty string for one set to
    // nothing; the two lead to different filters.
    struct Row {
        std::optional<std::string_view> env;
        std::string_view text;
        Level level;
        bool enabled;
        std::size_t notices;
    };
    const Row rows[] = {
        {std::nullopt, "info", Level::Info, true, 0},
        {"debug", "info", Level::Debug, true, 0},
        {"warn", "trace", Level::Info, false, 0},
        // Set but empty: everything off, errors included.
        {"", "info", Level::Error, false, 0},
        // Invalid variable: passed over silently, the text applies leniently.
        {"info,bogus=loud", "debug", Level::Debug, true, 0},
        {"bogus=loud", "=info", Level::Error, true, 1},
        {"bogus=loud", "=info", Level::Warn, false, 1},
    };
    for (const auto& row : rows) {
        std::vector<std::string> notices;
        auto filter = qlog::select_filter(row.env, row.text, notices);
        EXPECT_EQ(filter.enabled(row.level, qlog::kApp), row.enabled)
            << "env " << row.env.value_or("<unset>") << " text " << row.text;
        EXPECT_EQ(notices.size(), row.notices);
    }
}

TEST(LoggingFormat, LineLayout) {
    using namespace std::chrono;
    // 42 microseconds make the fraction field print as "000042", which checks the zero padding.
    const auto time = sys_days{2024y / 3 / 9} + 7h + 5min + 3s + 42us;
    EXPECT_EQ(qlog::format_line(Level::Info, qlog::kApp, "Connected to quorvaned", time, false),
              "2024-03-09T07:05:03.000042Z  INFO quorvane_hud::app: Connected to quorvaned\n");
    // Labels are five wide and right-aligned, so the shorter names get a leading space and columns
    // line up.
    const std::pair<Level, std::string_view> labels[] = {{Level::Trace, "TRACE"},
                                                         {Level::Debug, "DEBUG"},
                                                         {Level::Info, " INFO"},
                                                         {Level::Warn, " WARN"},
                                                         {Level::Error, "ERROR"}};
    for (const auto& [level, label] : labels) {
        EXPECT_EQ(qlog::format_line(level, qlog::kMain, "m", time, false),
                  "2024-03-09T07:05:03.000042Z " + std::string(label) + " quorvane_hud: m\n");
    }
    // Sub-microsecond parts are cut, not rounded into the next second.
    const auto late = sys_days{1999y / 12 / 31} + 23h + 59min + 59s + 999999999ns;
    EXPECT_EQ(qlog::format_line(Level::Error, qlog::kMain, "x",
                                time_point_cast<system_clock::duration>(late), false)
                  .substr(0, 28),
              "1999-12-31T23:59:59.999999Z ");

    const std::string coloured = qlog::format_line(Level::Warn, qlog::kApp, "msg", time, true);
    EXPECT_NE(coloured.find("\x1b[33m WARN\x1b[0m"), std::string::npos) << coloured;
    EXPECT_TRUE(coloured.ends_with(" msg\n")) << coloured;
    // Stripping the escapes gives the plain line back.
    EXPECT_EQ(std::regex_replace(coloured, std::regex("\x1b\\[[0-9;]*m"), ""),
              qlog::format_line(Level::Warn, qlog::kApp, "msg", time, false));
}

TEST(LoggingFormat, FloatsRoundTripWithDecimalPoint) {
    // The rows cover both ends of the fixed range: 1e15 is still fixed and 0.0001 sits on the
    // lower bound. Values outside the range, such as 1.5e-7 and 1e20, use exponent form.
    const std::pair<double, std::string_view> rows[] = {
        {1.0, "1.0"},
        {1.5, "1.5"},
        {2.0, "2.0"},
        {10.0, "10.0"},
        {0.1, "0.1"},
        {-3.0, "-3.0"},
        {0.0, "0.0"},
        {1.0 / 3, "0.3333333333333333"},
        {48.25, "48.25"},
        {1e20, "1e20"},
        {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},
        {0.0001, "0.0001"},
        {-2.5e300, "-2.5e300"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [value, text] : rows) {
        EXPECT_EQ(qlog::format_float(value), text);
    }
}

TEST(LoggingMacros, FieldsFollowTheMessage) {
    // A trace filter lets all five statements through, so the records must appear in call order.
    qlog::testing::Capture capture("trace");
    // Fields follow the message as space-separated name=value pairs, and a double field keeps its
    // decimal point.
    QLOG_INFO(qlog::kApp, "Applying HUD scale", qlog::field("factor", 1.0),
              qlog::field("height", 48));
    QLOG_DEBUG(qlog::kApp, "Got initial brightness: {}% (available={})", 70, false);
    QLOG_WARN(qlog::kVolume, "Failed to {}: {}", "toggle mute", std::string("Connection closed"),
              qlog::field("offset", -3), qlog::field("ok", true), qlog::field("name", "eDP-1"),
              qlog::field("ratio", 0.5f));
    // Doubled braces are a literal brace pair, not a placeholder.
    QLOG_ERROR(qlog::kBrightness, "braces {{}} stay");
    QLOG_TRACE(qlog::kMain, "t");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].level, Level::Info);
    EXPECT_EQ(records[0].target, qlog::kApp);
    EXPECT_EQ(records[0].message, "Applying HUD scale factor=1.0 height=48");
    EXPECT_EQ(records[1].message, "Got initial brightness: 70% (available=false)");
    EXPECT_EQ(records[2].message,
              "Failed to toggle mute: Connection closed offset=-3 ok=true name=eDP-1 ratio=0.5");
    EXPECT_EQ(records[3].message, "braces {} stay");
    EXPECT_EQ(records[4].level, Level::Trace);
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO quorvane_hud::app: )"
                          R"(Applying HUD scale factor=1\.0 height=48)");
    EXPECT_TRUE(std::regex_match(records[0].line, line)) << records[0].line;
}

TEST(LoggingMacros, FilteredStatementsEvaluateNothing) {
    // App is allowed at info and above, volume is off, and no directive covers the main target.
    qlog::testing::Capture capture("quorvane_hud::app=info,quorvane_hud::volume=off");
    int evaluated = 0;
    auto expensive = [&] {
        ++evaluated;
        return std::string("rendering");
    };
    QLOG_DEBUG(qlog::kApp, "Received event: {}", expensive());
    // Even an Error statement is skipped when its target is off, and neither the argument nor the
    // field value is computed.
    QLOG_ERROR(qlog::kVolume, "x {}", expensive(), qlog::field("f", expensive()));
    QLOG_INFO(qlog::kMain, "{}", expensive()); // no directive covers the main target
    EXPECT_EQ(evaluated, 0);
    // Once enabled, both the format argument and the field value are computed exactly once, which
    // is why the count rises by two.
    QLOG_INFO(qlog::kApp, "Received event: {}", expensive(), qlog::field("again", expensive()));
    EXPECT_EQ(evaluated, 2);
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, "Received event: rendering again=rendering");
    EXPECT_FALSE(qlog::enabled(Level::Debug, qlog::kApp));
    EXPECT_TRUE(qlog::enabled(Level::Info, qlog::kApp));
}

TEST(LoggingMacros, NothingIsWrittenWithoutALogger) {
    { qlog::testing::Capture capture("trace"); }
    int evaluated = 0;
    QLOG_ERROR(qlog::kApp, "{}", ++evaluated);
    EXPECT_EQ(evaluated, 0);
    EXPECT_FALSE(qlog::enabled(Level::Error, qlog::kApp));
}

// Four threads write 500 lines each, 2000 in total. Each record must parse back into its thread,
// index and field, and per-thread counters in `next` check that one thread's lines stay in order.
TEST(LoggingCapture, ConcurrentWritersKeepLinesWhole) {
    qlog::testing::Capture capture("info");
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                QLOG_INFO(qlog::kApp, "thread {} line {}", t, i, qlog::field("n", i));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    const auto records = capture.records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kThreads * kLines));
    std::array<int, kThreads> next{};
    for (const auto& r : records) {
        int t = -1;
        int i = -1;
        int n = -1;
        // sscanf must match all three numbers, which shows no line was cut or mixed with another.
        ASSERT_EQ(std::sscanf(r.message.c_str(), "thread %d line %d n=%d", &t, &i, &n), 3)
            << r.message;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(i, next[t]++) << "lines of one thread stay in order";
        EXPECT_EQ(n, i);
        EXPECT_TRUE(r.line.ends_with(r.message));
    }
}

TEST(LoggingCapture, WaitUntilSeesLinesFromAnotherThread) {
    qlog::testing::Capture capture("info");
    std::thread writer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QLOG_INFO(qlog::kApp, "late line");
    });
    // The writer sleeps 20 ms first, so the predicate must be polled until the line arrives,
    // within a 5 s limit.
    const bool seen = capture.wait_until(
        [](const auto& records) {
            return !records.empty() && records.back().message == "late line";
        },
        std::chrono::seconds(5));
    writer.join();
    EXPECT_TRUE(seen);
    // Only one record ever exists, so this wait must give up after 10 ms and return false.
    EXPECT_FALSE(capture.wait_until([](const auto& records) { return records.size() > 1; },
                                    std::chrono::milliseconds(10)));
}

// Redirects a standard descriptor into a pipe for the lifetime of the object.
class Redirect {
public:
    // Saves the original descriptor, points `fd` at the pipe's write end, and closes the extra
    // write end so `fd` is its only holder. The read end is non-blocking, so reading an empty pipe
    // returns at once.
    explicit Redirect(int fd) : fd_(fd) {
        EXPECT_EQ(::pipe2(pipe_, O_CLOEXEC), 0);
        saved_ = ::dup(fd_);
        ::dup2(pipe_[1], fd_);
        ::close(pipe_[1]);
        ::fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    }
    // Putting the saved descriptor back also closes the pipe's last write end.
    ~Redirect() {
        ::dup2(saved_, fd_);
        ::close(saved_);
        ::close(pipe_[0]);
    }
    std::string read_available() {
        std::string out;
        char buf[4096];
        ssize_t n;
        // Stops when read returns 0 or -1; on the empty non-blocking pipe that is -1 with EAGAIN.
        while ((n = ::read(pipe_[0], buf, sizeof buf)) > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int fd_;
    int pipe_[2]{-1, -1};
    int saved_ = -1;
};

// Sets or, for null, removes one environment variable, and restores the earlier state on
// destruction. The old value is copied because setenv may invalidate the pointer getenv returned.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvGuard() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(LoggingInstall, WritesWholeLinesToAPipeAtOnce) {
    struct Row {
        const char* env_filter;
        const char* no_color;
        std::string_view text;
        std::string_view expect_stdout; // fragment, or empty for no output
        bool colour;
        std::string_view expect_stderr;
    };
    // NO_COLOR set to "1" gives plain output, while empty or unset gives colour. A set but empty
    // filter variable silences even trace text, and the variable beats the text when valid. A bad
    // directive in the text is skipped with a notice on standard error.
    const Row rows[] = {
        {nullptr, "1", "info", "  INFO quorvane_hud: Starting Quorvane HUD\n", false, ""},
        {nullptr, "", "info", "\x1b[32m INFO\x1b[0m", true, ""},
        {nullptr, nullptr, "info", "\x1b[32m INFO\x1b[0m", true, ""},
        {"", "1", "trace", "", false, ""},
        {"quorvane_hud=warn", "1", "info", "", false, ""},
        {nullptr, "1", "x=loud,info", "  INFO quorvane_hud: Starting", false,
         "ignoring invalid log directive \"x=loud\""},
    };
    for (const auto& row : rows) {
        // Both guards are created per row and destroyed at the end of each pass, so no row's
        // settings leak into the next.
        EnvGuard env(qlog::kFilterVariable, row.env_filter);
        EnvGuard colour("NO_COLOR", row.no_color);
        std::string out;
        std::string err;
        {
            // Redirected before `install` so the new sink's writes land in the pipe.
            Redirect out_pipe(STDOUT_FILENO);
            Redirect err_pipe(STDERR_FILENO);
            qlog::install(row.text);
            QLOG_INFO(qlog::kMain, "Starting Quorvane HUD");
            // Read before anything is flushed or the logger goes away.
            out = out_pipe.read_available();
            err = err_pipe.read_available();
        }
        qlog::testing::Capture off(""); // leaves no logger writing to the real stdout
        if (row.expect_stdout.empty()) {
            EXPECT_EQ(out, "") << row.text;
        } else {
            EXPECT_NE(out.find(row.expect_stdout), std::string::npos) << out;
            // Checks for any escape byte at all, so the plain rows prove there is no colour
            // anywhere in the line.
            EXPECT_EQ(out.find('\x1b') != std::string::npos, row.colour) << out;
            EXPECT_TRUE(out.ends_with("Starting Quorvane HUD\n")) << out;
        }
        if (row.expect_stderr.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(row.expect_stderr), std::string::npos) << err;
        }
    }
}

TEST(LoggingInstall, PlainSpdlogCallsUseTheSameFormat) {
    // The default logger is named after the main target and set to info here. spdlog::info
    // therefore passes and spdlog::debug is dropped by the logger, and the record's target is that
    // logger name.
    qlog::testing::Capture capture("quorvane_hud=info");
    spdlog::info("stray {}", 1);
    spdlog::debug("filtered");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, qlog::kMain);
    EXPECT_EQ(records[0].message, "stray 1");
    EXPECT_TRUE(records[0].line.ends_with("  INFO quorvane_hud: stray 1")) << records[0].line;
}

} // namespace
