// GLib's warnings fail the test that causes them, unless the test expects them; what another
// process printed is read back the same way.
#include "quorvane/hud/testing/glib_messages.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <thread>

namespace quorvane::hud::testing {
namespace {

// EXPECT_NONFATAL_FAILURE checks that the failure text contains the given string, which fail()
// builds as "GLib <level> from <domain>: <text>".
TEST(GLibMessagesTest, WarningsCriticalsFailTheTestLowerLevelsDoNot) {
    EXPECT_NONFATAL_FAILURE(g_log("Quorvane-Test", G_LOG_LEVEL_WARNING, "a misuse"),
                            "GLib warning from Quorvane-Test: a misuse");
    EXPECT_NONFATAL_FAILURE(g_log("Quorvane-Test", G_LOG_LEVEL_CRITICAL, "assertion failed"),
                            "GLib critical from Quorvane-Test: assertion failed");
    // A null domain comes to the writer as an empty one, which the failure text prints as "(no
    // domain)".
    EXPECT_NONFATAL_FAILURE(g_log(nullptr, G_LOG_LEVEL_WARNING, "no domain"),
                            "GLib warning from (no domain): no domain");
    // A warning from another thread fails the test that runs.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        std::thread([] { g_log("Quorvane-Test", G_LOG_LEVEL_WARNING, "from a worker"); }).join(),
        "from a worker");
    // Message and debug levels go on to GLib's default writer, so neither adds a failure.
    g_log("Quorvane-Test", G_LOG_LEVEL_MESSAGE, "a message is no failure");
    g_log("Quorvane-Test", G_LOG_LEVEL_DEBUG, "nor is a debug line");
    // What GTK prints on its own under the headless compositors is let through, by its text.
    g_log("Gdk", G_LOG_LEVEL_WARNING,
          "Compositor doesn't support moving popups, relying on remapping");
    // The known text is compared whole, so a prefix of it is not let through.
    EXPECT_NONFATAL_FAILURE(
        g_log("Gdk", G_LOG_LEVEL_WARNING, "Compositor doesn't support moving popups"),
        "moving popups");
}

TEST(GLibMessagesTest, AnExpectationClaimsItsMessagesAndFailsWhenNoneCame) {
    {
        // With '*' at both ends, the pattern matches the phrase anywhere in the text.
        ExpectGLibMessage expected("Quorvane-Test", G_LOG_LEVEL_CRITICAL, "*is not a widget*");
        g_log("Quorvane-Test", G_LOG_LEVEL_CRITICAL, "0x1 is not a widget");
        g_log("Quorvane-Test", G_LOG_LEVEL_CRITICAL, "0x2 is not a widget either");
        // Both criticals were claimed by this one expectation, so it counts 2.
        EXPECT_EQ(expected.seen(), 2);
        // Another level, domain or text is not claimed.
        EXPECT_NONFATAL_FAILURE(g_log("Quorvane-Test", G_LOG_LEVEL_WARNING, "0x3 is not a widget"),
                                "0x3");
        // A different domain is not claimed, even with matching level and text.
        EXPECT_NONFATAL_FAILURE(g_log("Other", G_LOG_LEVEL_CRITICAL, "0x4 is not a widget"), "0x4");
        // The text "0x5 is a widget" lacks "is not a widget", so the pattern fails.
        EXPECT_NONFATAL_FAILURE(g_log("Quorvane-Test", G_LOG_LEVEL_CRITICAL, "0x5 is a widget"),
                                "0x5");
    }
    // The expectation ends inside the macro, so its destructor's EXPECT_GE failure is the one
    // caught.
    EXPECT_NONFATAL_FAILURE(
        { ExpectGLibMessage unmet("Quorvane-Test", G_LOG_LEVEL_WARNING, "never"); },
        "the expected GLib warning from Quorvane-Test matching \"never\" did not come");
    // Once it has ended, the same message fails again.
    EXPECT_NONFATAL_FAILURE(g_log("Quorvane-Test", G_LOG_LEVEL_CRITICAL, "0x6 is not a widget"),
                            "0x6");
}

TEST(GLibMessagesTest, PrintedMessagesReadBack) {
    struct Row {
        std::string line;
        bool is_message;
        std::string domain;
        GLogLevelFlags level;
        std::string text;
    };
    // The last two rows are not messages: "WARN" lacks the " **: " the pattern needs, and an empty
    // line matches nothing.
    const Row rows[] = {
        {"(quorvane-hud:14554): Gdk-WARNING **: 01:16:28.591: Compositor doesn't support moving "
         "popups, relying on remapping",
         true, "Gdk", G_LOG_LEVEL_WARNING,
         "Compositor doesn't support moving popups, relying on remapping"},
        {"(quorvane-hud:7): GLib-GObject-CRITICAL **: 10:00:00.000: g_object_unref: assertion "
         "'G_IS_OBJECT (object)' failed",
         true, "GLib-GObject", G_LOG_LEVEL_CRITICAL,
         "g_object_unref: assertion 'G_IS_OBJECT (object)' failed"},
        {"** (quorvane-hud:7): WARNING **: 10:00:00.000: no domain", true, "", G_LOG_LEVEL_WARNING,
         "no domain"},
        {"2026-12-15T01:16:28.591000Z  WARN quorvane_hud::app: Failed to connect", false, "",
         G_LOG_LEVEL_WARNING, ""},
        {"", false, "", G_LOG_LEVEL_WARNING, ""},
    };
    for (const auto& row : rows) {
        // Each failure then names the line being parsed.
        SCOPED_TRACE(row.line);
        const auto message = parse_printed_message(row.line);
        // An ASSERT failure returns from the test, so later rows are not checked.
        ASSERT_EQ(message.has_value(), row.is_message);
        if (message) {
            EXPECT_EQ(message->domain, row.domain);
            EXPECT_EQ(message->level, row.level);
            EXPECT_EQ(message->text, row.text);
        }
    }
}

} // namespace
} // namespace quorvane::hud::testing
