/*
 * Sets up a process-wide logger and formats its lines. `install` picks a filter from the
 * environment variable and the given text, writes any parse notices to standard error, and passes
 * a standard-output sink with a line formatter to `install_sink`. `install_sink` publishes the
 * filter and sink as one immutable snapshot behind an atomic shared pointer, plus a separate
 * atomic maximum level. It also makes a spdlog default logger for the main target. `enabled`
 * checks the cheap maximum level before the filter, and `write` sends a message straight to the
 * installed sink. `format_line` builds "timestamp LEVEL target: message" with optional ANSI
 * colour.
 */
#include "rank.hpp"
#include "sink.hpp"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <spdlog/spdlog.h>
#include <unistd.h>

namespace quorvane::hud::log {
namespace detail {
namespace {

// Filter and sink travel together so a reader that loads one snapshot sees a matching pair; the
// snapshot is never changed after it is stored.
struct Installed {
    Filter filter;
    std::shared_ptr<spdlog::sinks::sink> sink;
};

// The one piece of global mutable state: the installed logger. The maximum
// level is kept apart so that a filtered-out statement costs one atomic load.
std::atomic<std::shared_ptr<const Installed>> g_installed;
// Holds the rank of the filter's most verbose level. It starts at Off (0), and every level ranks
// at least 1, so `enabled` is false before any install.
std::atomic<int> g_max_level{static_cast<int>(LevelFilter::Off)};

// Loops because write may accept only part of the buffer: if 150 bytes are asked and 100 are
// taken, the pointer advances and the last 50 are written next. EINTR is retried, and any other
// error drops the rest silently.
void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // nowhere left to report it
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void append_timestamp(std::string& out, std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Casting to microseconds truncates, so 999999999 ns after a second prints as .999999 and does
    // not round into the next second.
    const auto micros = time_point_cast<microseconds>(time);
    auto secs = time_point_cast<seconds>(micros);
    auto frac = micros - secs;
    // Truncation goes toward zero, so times before 1970 leave a negative fraction. For example,
    // -250000 us gives secs 0 and frac -250000, which is moved to secs -1 and frac 750000, that is
    // 23:59:59.750000.
    if (frac.count() < 0) {
        secs -= seconds(1);
        frac += seconds(1);
    }
    const std::time_t t = system_clock::to_time_t(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // Forty bytes hold the 27-character stamp and its terminator for any four-digit year.
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ",
                                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                tm.tm_sec, static_cast<long long>(frac.count()));
    out.append(buf, static_cast<std::size_t>(n));
}

// ANSI foreground colours: magenta, blue, green, yellow and red. The empty fallback covers values
// outside the enum.
std::string_view level_colour(Level level) {
    switch (level) {
    case Level::Trace:
        return "\x1b[35m";
    case Level::Debug:
        return "\x1b[34m";
    case Level::Info:
        return "\x1b[32m";
    case Level::Warn:
        return "\x1b[33m";
    case Level::Error:
        return "\x1b[31m";
    }
    return "";
}

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

} // namespace

// spdlog's err, critical, off and any other value all map to Error, the only level above Warn.
Level from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::trace:
        return Level::Trace;
    case spdlog::level::debug:
        return Level::Debug;
    case spdlog::level::info:
        return Level::Info;
    case spdlog::level::warn:
        return Level::Warn;
    default:
        return Level::Error;
    }
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
    case Level::Trace:
        return spdlog::level::trace;
    case Level::Debug:
        return spdlog::level::debug;
    case Level::Info:
        return spdlog::level::info;
    case Level::Warn:
        return spdlog::level::warn;
    case Level::Error:
        return spdlog::level::err;
    }
    return spdlog::level::err;
}

// Ignores any spdlog pattern and reuses `format_line`, treating the logger name as the target so
// that plain spdlog calls look like macro output.
void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    const std::string line = format_line(
        from_spdlog(msg.level), std::string_view(msg.logger_name.data(), msg.logger_name.size()),
        std::string_view(msg.payload.data(), msg.payload.size()), msg.time, colour_);
    dest.append(line.data(), line.data() + line.size());
}

std::unique_ptr<spdlog::formatter> LineFormatter::clone() const {
    return std::make_unique<LineFormatter>(colour_);
}

// base_sink holds its mutex around this call, and the line goes out through one `write_all`, so
// lines from concurrent threads never mix inside a line.
void StdoutLineSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    write_all(STDOUT_FILENO, buf.data(), buf.size());
}

void install_sink(Filter filter, std::shared_ptr<spdlog::sinks::sink> sink) {
    // The sink itself passes everything; filtering happens before a message reaches it.
    sink->set_level(spdlog::level::trace);
    // Plain spdlog calls go through a logger named after the main target, at
    // the level the filter gives that target.
    auto logger = std::make_shared<spdlog::logger>(std::string(kMain), sink);
    spdlog::level::level_enum level = spdlog::level::off;
    // Walks from least to most verbose, so `level` ends at the most verbose level the filter
    // allows for the main target. With "info" it stops at info, and with nothing enabled it stays
    // off.
    for (Level l : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
        if (filter.enabled(l, kMain)) {
            level = to_spdlog(l);
        }
    }
    logger->set_level(level);
    // Read before `filter` is moved into the snapshot below.
    const int max = static_cast<int>(filter.max_level());
    g_installed.store(
        std::make_shared<const Installed>(Installed{std::move(filter), std::move(sink)}));
    g_max_level.store(max);
    spdlog::set_default_logger(std::move(logger));
}

// Drops the maximum first so `enabled` fails on its first check. The replacement default logger
// has no sink and is set to off, so plain spdlog calls go nowhere.
void uninstall() {
    g_max_level.store(static_cast<int>(LevelFilter::Off));
    g_installed.store(nullptr);
    auto logger = std::make_shared<spdlog::logger>(std::string(kMain));
    logger->set_level(spdlog::level::off);
    spdlog::set_default_logger(std::move(logger));
}

// Does not consult the filter; it only drops the message when nothing is installed. The message
// goes to the sink directly and skips the spdlog logger's level, and log_msg stamps it with the
// current time.
void write(Level level, std::string_view target, std::string message) {
    const std::shared_ptr<const Installed> installed = g_installed.load();
    if (!installed) {
        return;
    }
    const spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()),
                                       to_spdlog(level),
                                       spdlog::string_view_t(message.data(), message.size()));
    installed->sink->log(msg);
}

} // namespace detail

bool enabled(Level level, std::string_view target) noexcept {
    // Relaxed load is enough for this pre-check. With a maximum of Info (3), a Debug (4) statement
    // is refused without touching the shared pointer.
    if (detail::level_rank(level) > detail::g_max_level.load(std::memory_order_relaxed)) {
        return false;
    }
    const std::shared_ptr<const detail::Installed> installed = detail::g_installed.load();
    return installed && installed->filter.enabled(level, target);
}

namespace {

// True unless NO_COLOR is set to a non-empty value.
bool colour_from_environment() {
    const char* value = std::getenv("NO_COLOR");
    return value == nullptr || value[0] == '\0';
}

} // namespace

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point time, bool colour) {
    std::string out;
    // 48 covers the 27-byte stamp, the label and the separators. Colour escapes may exceed it, and
    // the string then just grows.
    out.reserve(48 + target.size() + message.size());
    if (colour) {
        out += detail::kDim;
    }
    detail::append_timestamp(out, time);
    if (colour) {
        out += detail::kReset;
    }
    out += ' ';
    if (colour) {
        out += detail::level_colour(level);
    }
    out += level_label(level);
    if (colour) {
        out += detail::kReset;
    }
    out += ' ';
    if (colour) {
        out += detail::kDim;
    }
    out += target;
    out += ':';
    if (colour) {
        out += detail::kReset;
    }
    out += ' ';
    out += message;
    out += '\n';
    return out;
}

// Uses fixed notation for zero and for magnitudes from 1e-4 up to but excluding 1e16, and exponent
// form otherwise. to_chars without a precision gives the shortest text that reads back to the same
// double.
std::string format_float(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char buf[64];
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
        auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
        std::string out(buf, res.ptr);
        // Integral values still show as floats: 2.0 prints as "2" and becomes "2.0".
        if (out.find('.') == std::string::npos) {
            out += ".0";
        }
        return out;
    }
    // Exponent form without "+" and without leading zeros: 1e20, 1.5e-7.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string text(buf, res.ptr);
    // Traced: 1.5e-7 prints as "1.5e-07", the prefix kept is "1.5e", the sign adds "-", the zero
    // is skipped and "7" remains, giving "1.5e-7".
    const std::size_t e = text.find('e');
    std::string out = text.substr(0, e + 1);
    std::size_t i = e + 1;
    if (text[i] == '+') {
        ++i;
    } else if (text[i] == '-') {
        out += '-';
        ++i;
    }
    // Stops one short of the end so an exponent of all zeros keeps its last digit.
    while (i + 1 < text.size() && text[i] == '0') {
        ++i;
    }
    out += text.substr(i);
    return out;
}

// The variable is passed as absent when unset, which differs from set-but-empty. Each notice goes
// to standard error with one write and a program prefix.
void install(std::string_view log_level_text) {
    std::vector<std::string> notices;
    const char* env = std::getenv(kFilterVariable);
    Filter filter = select_filter(env ? std::optional<std::string_view>(env) : std::nullopt,
                                  log_level_text, notices);
    for (const std::string& notice : notices) {
        const std::string line = "quorvane-hud: " + notice + "\n";
        detail::write_all(STDERR_FILENO, line.data(), line.size());
    }
    auto sink = std::make_shared<detail::StdoutLineSink>();
    sink->set_formatter(std::make_unique<detail::LineFormatter>(colour_from_environment()));
    detail::install_sink(std::move(filter), std::move(sink));
}

} // namespace quorvane::hud::log
