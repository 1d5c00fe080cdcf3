/*
 * One GLib log writer, installed once, sorts every message by level: below warning it goes on to
 * GLib's default writer. A warning, critical or error is first offered to the live
 * ExpectGLibMessage objects, newest first, then checked against the table of known toolkit
 * messages. If neither takes it, it becomes a gtest failure in the running test, or a flag that
 * makes run_all_tests return 1. Expectations add themselves to the watch's list when built and
 * take themselves out when destroyed, under the same mutex the writer's claim takes.
 * parse_printed_message gives lines from another process's standard error the same domain, level
 * and text split.
 */
#include "quorvane/hud/testing/glib_messages.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <regex>
#include <string_view>
#include <vector>

namespace quorvane::hud::testing {

namespace {

// The fields view string literals in kKnownMessages, and each is compared whole, so a known text
// is an exact match, not a pattern.
struct KnownMessage {
    std::string_view domain;
    GLogLevelFlags level;
    std::string_view text;
};

// Printed by GTK 4.8 itself under the headless compositors, whatever the test does.
constexpr KnownMessage kKnownMessages[] = {
    // sway 1.7 offers xdg_wm_base version 2, without xdg_popup.reposition: GTK says so once,
    // the first time a popover (the confirmation prompt) is placed anew.
    {"Gdk", G_LOG_LEVEL_WARNING, "Compositor doesn't support moving popups, relying on remapping"},
};

// Only the three levels that fail a test get their own name; any other prints "message". Tests
// match these words in the failure text, as in "GLib warning from".
const char* level_name(GLogLevelFlags level) {
    switch (level) {
    case G_LOG_LEVEL_ERROR:
        return "error";
    case G_LOG_LEVEL_CRITICAL:
        return "critical";
    case G_LOG_LEVEL_WARNING:
        return "warning";
    default:
        return "message";
    }
}

// The highest level in `flags` (a message carries one, plus flags such as G_LOG_FLAG_FATAL).
GLogLevelFlags level_of(GLogLevelFlags flags) {
    // Checked from highest to lowest, so WARNING|G_LOG_FLAG_FATAL gives WARNING; flags with no
    // level bit fall back to DEBUG.
    for (GLogLevelFlags level : {G_LOG_LEVEL_ERROR, G_LOG_LEVEL_CRITICAL, G_LOG_LEVEL_WARNING,
                                 G_LOG_LEVEL_MESSAGE, G_LOG_LEVEL_INFO, G_LOG_LEVEL_DEBUG}) {
        if ((flags & level) != 0) {
            return level;
        }
    }
    return G_LOG_LEVEL_DEBUG;
}

std::string_view field_text(const GLogField* fields, gsize count, std::string_view key) {
    for (gsize i = 0; i < count; ++i) {
        // A length below zero marks a NUL-terminated value. A missing field gives an empty view,
        // so a message without GLIB_DOMAIN has the empty domain that expectations and the "(no
        // domain)" failure text use.
        if (key == fields[i].key && fields[i].value != nullptr) {
            const auto* value = static_cast<const char*>(fields[i].value);
            return fields[i].length < 0
                       ? std::string_view(value)
                       : std::string_view(value, static_cast<std::size_t>(fields[i].length));
        }
    }
    return {};
}

} // namespace

// The process's one writer for GLib messages (GLib takes exactly one, for good) and the
// expectations that claim messages while they live.
class GLibMessageWatch {
public:
    // A function-local static is built on first use, and its construction is thread-safe.
    static GLibMessageWatch& instance() {
        static GLibMessageWatch watch;
        return watch;
    }

    void install() {
        // call_once keeps repeated watch_glib_messages() calls from installing the writer a second
        // time.
        std::call_once(installed_, [] { g_log_set_writer_func(&write, nullptr, nullptr); });
    }

    void add(ExpectGLibMessage* expectation) {
        std::lock_guard lock(mutex_);
        expectations_.push_back(expectation);
    }
    void remove(ExpectGLibMessage* expectation) {
        std::lock_guard lock(mutex_);
        // std::erase takes out every entry equal to this pointer.
        std::erase(expectations_, expectation);
    }
    // seen_ is read under the mutex because the writer may raise it from another thread.
    int seen(const ExpectGLibMessage* expectation) const {
        std::lock_guard lock(mutex_);
        return expectation->seen_;
    }

    // The flag is atomic, so it is read without the mutex.
    bool failed_outside_tests() const { return failed_outside_tests_; }

private:
    static GLogWriterOutput write(GLogLevelFlags flags, const GLogField* fields, gsize count,
                                  gpointer) {
        const GLogLevelFlags level = level_of(flags);
        if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) == 0) {
            return g_log_writer_default(flags, fields, count, nullptr);
        }
        const std::string_view domain = field_text(fields, count, "GLIB_DOMAIN");
        const std::string_view text = field_text(fields, count, "MESSAGE");
        // Expectations are tried before the known table, so a test can still expect and count a
        // known toolkit message.
        if (instance().claim(domain, level, text) ||
            is_known_toolkit_message(domain, level, text)) {
            // Returning handled keeps GLib from printing the message itself.
            return G_LOG_WRITER_HANDLED;
        }
        instance().fail(domain, level, text);
        return G_LOG_WRITER_HANDLED;
    }

    bool claim(std::string_view domain, GLogLevelFlags level, std::string_view text) {
        // g_pattern_match_simple needs a NUL-terminated string, which the view from field_text
        // need not be; the copy is made before the lock is taken.
        const std::string message(text);
        std::lock_guard lock(mutex_);
        // The list is walked in reverse, so the newest matching expectation claims the message and
        // only that one counts it.
        for (auto it = expectations_.rbegin(); it != expectations_.rend(); ++it) {
            ExpectGLibMessage& e = **it;
            if (e.level_ == level && e.domain_ == domain &&
                g_pattern_match_simple(e.pattern_.c_str(), message.c_str())) {
                ++e.seen_;
                return true;
            }
        }
        return false;
    }

    void fail(std::string_view domain, GLogLevelFlags level, std::string_view text) {
        // current_test_info() is non-null only while a test runs. ADD_FAILURE is non-fatal, so the
        // writer returns and the code that logged carries on.
        if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
            ADD_FAILURE() << "GLib " << level_name(level) << " from "
                          << (domain.empty() ? "(no domain)" : domain) << ": " << text;
            return;
        }
        failed_outside_tests_ = true;
        // The views need not be terminated, so they are printed with explicit lengths; an empty
        // domain prints as nothing here.
        std::fprintf(stderr, "GLib %s outside every test from %.*s: %.*s\n", level_name(level),
                     static_cast<int>(domain.size()), domain.data(), static_cast<int>(text.size()),
                     text.data());
    }

    std::once_flag installed_;
    mutable std::mutex mutex_;
    std::vector<ExpectGLibMessage*> expectations_;
    std::atomic<bool> failed_outside_tests_ = false;
};

bool is_known_toolkit_message(std::string_view domain, GLogLevelFlags level,
                              std::string_view text) {
    return std::ranges::any_of(kKnownMessages, [&](const KnownMessage& known) {
        // Domain, level and text must all match exactly; a shorter or longer text is not let
        // through.
        return known.level == level && known.domain == domain && known.text == text;
    });
}

std::optional<PrintedMessage> parse_printed_message(const std::string& line) {
    // "(program:42): Gtk-CRITICAL **: 12:34:56.789: text", or "** (program:42): WARNING **: ..."
    // without a domain.
    static const std::regex printed(
        R"((?:\): (\S+)-|\): |^)(WARNING|CRITICAL|ERROR) \*\*: (?:\d\d:\d\d:\d\d\.\d{3}: )?(.*)$)");
    std::smatch m;
    // Group 1 is the domain when ": Domain-" stands before the level; a bare "): " or the start of
    // the line leaves it unmatched. The timestamp is optional. For "(p:7): GLib-GObject-CRITICAL
    // **: 10:00:00.000: t", \S+ first takes "GLib-GObject-CRITICAL", then backs off to the last
    // '-', giving domain "GLib-GObject", level CRITICAL and text "t".
    if (!std::regex_search(line, m, printed)) {
        return std::nullopt;
    }
    // m[2] can only be one of the three words, so the last branch stands for WARNING.
    const GLogLevelFlags level = m[2] == "ERROR"      ? G_LOG_LEVEL_ERROR
                                 : m[2] == "CRITICAL" ? G_LOG_LEVEL_CRITICAL
                                                      : G_LOG_LEVEL_WARNING;
    // An unmatched group 1 gives an empty string, the header's "no domain".
    return PrintedMessage{m[1].str(), level, m[3].str()};
}

void watch_glib_messages() {
    GLibMessageWatch::instance().install();
}

int run_all_tests() {
    // The tests run first; a warning outside every test then turns the result into 1, whatever
    // status they returned.
    const int status = RUN_ALL_TESTS();
    if (GLibMessageWatch::instance().failed_outside_tests()) {
        std::fprintf(stderr, "FAILED: a GLib warning came outside every test (see above)\n");
        return 1;
    }
    return status;
}

ExpectGLibMessage::ExpectGLibMessage(std::string domain, GLogLevelFlags level, std::string pattern)
    : domain_(std::move(domain)), level_(level), pattern_(std::move(pattern)) {
    // Copying is deleted and no move is declared, so the object never moves and the pointer in the
    // list stays valid for its whole life.
    GLibMessageWatch::instance().add(this);
}

ExpectGLibMessage::~ExpectGLibMessage() {
    // Once removed, the writer can no longer raise seen_, so the check after it reads the count
    // without the mutex.
    GLibMessageWatch::instance().remove(this);
    EXPECT_GE(seen_, 1) << "the expected GLib " << level_name(level_) << " from " << domain_
                        << " matching \"" << pattern_ << "\" did not come";
}

int ExpectGLibMessage::seen() const {
    // The count goes through the watch's mutex because a message on another thread may be claiming
    // this expectation right now.
    return GLibMessageWatch::instance().seen(this);
}

} // namespace quorvane::hud::testing
