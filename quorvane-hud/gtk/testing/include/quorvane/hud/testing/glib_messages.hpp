// Test support: GLib's warnings fail the tests that cause them.
//
// GLib and GTK report a misuse (a handler disconnected twice, a widget unparented that has no
// parent, a property that does not exist) as a warning or a critical and carry on, so a test
// whose code misbehaves that way would still pass. Every test program that uses GLib or GTK
// runs through test_main.cpp, which calls watch_glib_messages() before anything else.
//
// Contract:
// - watch_glib_messages(), once per process: from then on every GLib log message of level
//   warning, critical or error that no ExpectGLibMessage claims fails the test that is running
//   (from whichever thread it comes), with its domain and text. One that comes while no test
//   runs fails the whole run: run_all_tests() then returns non-zero. Messages below warning go
//   to GLib's default writer as before.
// - A few messages that GTK 4.8 prints on its own under the headless compositors, whatever the
//   test does, are let through by their exact domain, level and text (a table in the source).
// - ExpectGLibMessage claims, while it lives, the messages of one domain and level whose text
//   matches a glob pattern (g_pattern_match_simple: '*' and '?'); when it ends, it fails the
//   test unless at least one such message came. Expectations may nest; the newest that matches
//   claims a message.
#pragma once

#include <glib.h>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::hud::testing {

void watch_glib_messages();

// RUN_ALL_TESTS(), failing the run too when an unclaimed warning came outside every test.
int run_all_tests();

// The messages that GTK 4.8 prints on its own under the headless compositors (see above).
bool is_known_toolkit_message(std::string_view domain, GLogLevelFlags level, std::string_view text);

// A warning, critical or error as GLib's default writer prints it on standard error, as
// another process (the bar run by the program tests) prints it.
struct PrintedMessage {
    std::string domain; // empty for none
    GLogLevelFlags level;
    std::string text;
};
std::optional<PrintedMessage> parse_printed_message(const std::string& line);

class ExpectGLibMessage {
public:
    ExpectGLibMessage(std::string domain, GLogLevelFlags level, std::string pattern);
    ~ExpectGLibMessage();
    ExpectGLibMessage(const ExpectGLibMessage&) = delete;
    ExpectGLibMessage& operator=(const ExpectGLibMessage&) = delete;

    // How many messages it has claimed so far.
    int seen() const;

private:
    std::string domain_;
    GLogLevelFlags level_;
    std::string pattern_;
    int seen_ = 0;

    friend class GLibMessageWatch;
};

} // namespace quorvane::hud::testing
