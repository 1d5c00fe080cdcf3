/*
 * Tests that SessionId parses only the hyphenated 36-character hexadecimal form, in either case,
 * and renders it in lower case. It also checks that EntryId and GroupId stay separate types whose
 * debug strings quote and escape their text. Each table row is traced with SCOPED_TRACE, so a
 * failure names its row.
 */
#include <gtest/gtest.h>
#include <quorvane/util/ids.hpp>
#include <type_traits>

namespace quorvane::util {
namespace {

struct UuidRow {
    const char* text;
    bool valid;
};

// Rows cover a length one short or one long, hyphens moved, dropped or replaced, a non-hex digit,
// braces, a URN prefix and empty text, while mixed case is accepted.
TEST(SessionIdParse, AcceptsOnlyTheHyphenatedForm) {
    const UuidRow rows[] = {
        {"67e55044-10b1-426f-9247-bb680e5fe0c8", true},
        {"67E55044-10B1-426F-9247-BB680E5FE0C8", true},
        {"67e55044-10B1-426f-9247-bb680E5fe0c8", true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"67e55044-10b1-426f-9247-bb680e5fe0c", false},   // 35 characters
        {"67e55044-10b1-426f-9247-bb680e5fe0c80", false}, // 37 characters
        {"67e5504-410b1-426f-9247-bb680e5fe0c8", false},  // misplaced hyphen
        {"67e55044-10b1-426f-9247-bb680e5fe0cg", false},  // not a hex digit
        {"67e55044x10b1-426f-9247-bb680e5fe0c8", false},
        {"67e5504410b1426f9247bb680e5fe0c8", false},       // no hyphens
        {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", false}, // braces
        {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", false},
        {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Only whether parsing succeeds is checked here; the parsed bytes are checked in the next
        // test.
        EXPECT_EQ(SessionId::parse(row.text).has_value(), row.valid);
    }
}

TEST(SessionIdParse, BytesInOrderAndLowerCaseText) {
    const auto upper = SessionId::parse("67E55044-10B1-426F-9247-BB680E5FE0C8");
    const auto lower = SessionId::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, *lower);
    // The sixteen bytes follow the text's digit pairs in order, with no reordering of the leading
    // groups.
    const std::array<std::uint8_t, 16> expected{0x67, 0xe5, 0x50, 0x44, 0x10, 0xb1, 0x42, 0x6f,
                                                0x92, 0x47, 0xbb, 0x68, 0x0e, 0x5f, 0xe0, 0xc8};
    EXPECT_EQ(*upper, SessionId(expected));
    EXPECT_EQ(upper->to_string(), "67e55044-10b1-426f-9247-bb680e5fe0c8");
    // The debug form wraps the lower-case text in the type name.
    EXPECT_EQ(upper->to_debug_string(), "SessionId(67e55044-10b1-426f-9247-bb680e5fe0c8)");
    // A change in the final digit alone must give an unequal id.
    EXPECT_NE(*upper, *SessionId::parse("67e55044-10b1-426f-9247-bb680e5fe0c9"));
}

TEST(Identifiers, DistinctTypesWithoutConversions) {
    // These are compile-time checks: adding an implicit conversion between strings, EntryId and
    // GroupId, or from a byte array to SessionId, breaks the build instead of failing a test.
    static_assert(!std::is_convertible_v<std::string, EntryId>);
    static_assert(!std::is_convertible_v<EntryId, std::string>);
    static_assert(!std::is_convertible_v<EntryId, GroupId>);
    static_assert(!std::is_convertible_v<GroupId, EntryId>);
    static_assert(!std::is_constructible_v<GroupId, EntryId>);
    // SessionId is still built explicitly from an array above, so only the implicit path is ruled
    // out.
    static_assert(!std::is_convertible_v<std::array<std::uint8_t, 16>, SessionId>);
    EXPECT_EQ(EntryId("").value(), "");
    EXPECT_EQ(EntryId("a"), EntryId("a"));
    EXPECT_NE(GroupId("a"), GroupId("b"));
}

TEST(Identifiers, DebugRenderingEscapesText) {
    const struct {
        std::string text;
        const char* entry;
    } rows[] = {
        {"steam", R"(EntryId("steam"))"},
        {"", R"(EntryId(""))"},
        {"say \"hi\"", R"(EntryId("say \"hi\""))"},
        {"a\\b", R"(EntryId("a\\b"))"},
        {"line\nnext\ttab\r", R"(EntryId("line\nnext\ttab\r"))"},
        {std::string("nul\0x", 5), R"(EntryId("nul\0x"))"},
        {"bell\x07", R"(EntryId("bell\u{7}"))"},
        {"caf\xc3\xa9", "EntryId(\"caf\xc3\xa9\")"},
        // DEL and the C1 controls (here U+009B, a terminal's control sequence introducer).
        {"del\x7f csi\xc2\x9b", R"(EntryId("del\u{7f} csi\u{9b}"))"},
        {"nbsp\xc2\xa0", "EntryId(\"nbsp\xc2\xa0\")"},
        // Bytes that are not UTF-8 stay visible instead of reaching a log line raw.
        {"bad\xff\xc3", R"(EntryId("bad\xFF\xC3"))"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry);
        EXPECT_EQ(EntryId(row.text).to_debug_string(), row.entry);
    }
    // GroupId uses its own type name in the same format.
    EXPECT_EQ(GroupId("g\"").to_debug_string(), R"(GroupId("g\""))");
}

} // namespace
} // namespace quorvane::util
