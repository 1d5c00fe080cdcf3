/*
 * Tests LineReader over a real connected socket pair, along with two text helpers, UTF-8
 * validation and Unicode trimming. Table tests write some bytes and close the writer. read_one
 * then turns each read_line result into a line string, Closed, or Failed with its text, and the
 * sequence is compared with the expected one. Other tests push data from a feeder thread when it
 * may not all fit in the socket at once, and check buffering across calls, length caps and
 * deadlines.
 */
#include "connected_pair.hpp"
#include "quorvane/ipc/line_reader.hpp"

#include <gtest/gtest.h>
#include <quorvane/util/utf8.hpp>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace quorvane::ipc {
namespace {

using namespace std::chrono_literals;

// reader_side is the connecting end and writer_side the end the listener accepted.
struct Pair {
    UnixStream reader_side;
    UnixStream writer_side;
};

Pair make_pair() {
    auto pair = testing_support::connected_pair();
    EXPECT_TRUE(pair.has_value());
    return Pair{std::move(pair->first), std::move(pair->second)};
}

// What one read_line gave, in a form that tables can spell out.
struct Closed {
    bool operator==(const Closed&) const = default;
};
struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
};
using Outcome = std::variant<std::string, Closed, Failed>;

// A failure uses the error's detail when one is set, and otherwise the message of its error code.
// For example, a timeout gives the message of errc::timed_out, as compared at the end of the
// buffering test.
Outcome read_one(LineReader& reader, UnixStream& stream, Deadline deadline = std::nullopt) {
    auto line = reader.read_line(stream, deadline);
    if (line) {
        return std::string(*line);
    }
    if (line.error().kind == LineError::Kind::Closed) {
        return Closed{};
    }
    return Failed{line.error().detail.empty() ? line.error().code.message() : line.error().detail};
}

struct StreamCase {
    const char* name;
    std::string bytes; // written at once, then the writer closes
    std::vector<Outcome> expected;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

// The text read_one gives for a line rejected as invalid UTF-8.
const Failed kInvalid{std::string(kInvalidUtf8Detail)};

class LineReaderStreams : public testing::TestWithParam<StreamCase> {};

// The reader is called exactly as many times as the expected list is long, so a table can also
// check that Closed repeats after the end.
TEST_P(LineReaderStreams, YieldsLinesThenTheEndOfTheStream) {
    auto [stream, writer] = make_pair();
    ASSERT_FALSE(writer.send_all(GetParam().bytes));
    writer.close();
    LineReader reader;
    std::vector<Outcome> got;
    for (std::size_t i = 0; i < GetParam().expected.size(); ++i) {
        got.push_back(read_one(reader, stream));
    }
    EXPECT_EQ(got, GetParam().expected);
}

// An invalid UTF-8 line is dropped whole and reading resumes at the next line. A truncated
// sequence at the end fails even without a newline. CRLF stays in the line for the caller to
// handle.
INSTANTIATE_TEST_SUITE_P(
    Table, LineReaderStreams,
    testing::Values(StreamCase{"two_lines", "a\nb\n", {"a\n", "b\n", Closed{}, Closed{}}},
                    StreamCase{"last_line_without_newline", "a\nlast", {"a\n", "last", Closed{}}},
                    StreamCase{"empty_stream", "", {Closed{}}},
                    StreamCase{"blank_line_is_a_line", "\n\n", {"\n", "\n", Closed{}}},
                    StreamCase{"crlf_kept_for_the_caller", "x\r\n", {"x\r\n", Closed{}}},
                    StreamCase{"invalid_utf8_consumes_its_line",
                               "ok\n\xff\nnext\n",
                               {"ok\n", kInvalid, "next\n", Closed{}}},
                    StreamCase{"truncated_sequence_at_the_end", "\xc3", {kInvalid, Closed{}}},
                    StreamCase{"multibyte_text",
                               "h\xc3\xa9llo \xf0\x9f\x98\x80\n",
                               {"h\xc3\xa9llo \xf0\x9f\x98\x80\n", Closed{}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineReader, KeepsBytesAfterTheNewlineForTheNextLine) {
    auto [stream, writer] = make_pair();
    ASSERT_FALSE(writer.send_all("one\ntwo\nthr"));
    LineReader reader;
    EXPECT_EQ(read_one(reader, stream), Outcome{"one\n"});
    // Everything sent came in with the first line: the socket itself holds nothing more.
    char probe;
    // A one-byte probe times out after 20 ms, which shows the reader had already pulled all 11
    // sent bytes into its buffer on the first read.
    const auto left = stream.receive_some(std::span(&probe, 1), deadline_after(20ms));
    ASSERT_FALSE(left.has_value());
    EXPECT_EQ(left.error(), std::errc::timed_out);
    EXPECT_EQ(read_one(reader, stream), Outcome{"two\n"});
    // The rest of the third line arrives later and joins what was buffered.
    ASSERT_FALSE(writer.send_all("ee\n"));
    // The buffered "thr" and the new "ee\n" join into one line.
    EXPECT_EQ(read_one(reader, stream), Outcome{"three\n"});
    // Nothing is left over to be taken for a further line.
    EXPECT_EQ(read_one(reader, stream, deadline_after(20ms)),
              Outcome{Failed{std::make_error_code(std::errc::timed_out).message()}});
}

TEST(LineReader, LinesLongerThanTheBufferArriveWhole) {
    auto [stream, writer] = make_pair();
    // 3 * kBufferSize + 17 forces several buffer refills within one line. The feeder thread is
    // needed because the socket may not take every byte until the reader drains some.
    const std::string long_line(3 * LineReader::kBufferSize + 17, 'x');
    std::thread feeder([&writer, &long_line] {
        EXPECT_FALSE(writer.send_all(long_line + "\nshort\n" + long_line));
        writer.close();
    });
    LineReader reader;
    EXPECT_EQ(read_one(reader, stream), Outcome{long_line + "\n"});
    EXPECT_EQ(read_one(reader, stream), Outcome{"short\n"});
    EXPECT_EQ(read_one(reader, stream), Outcome{long_line});
    EXPECT_EQ(read_one(reader, stream), Outcome{Closed{}});
    feeder.join();
}

TEST(LineReader, CapsTheLineLengthAndSkipsTheRestOfAnOverlongLine) {
    auto [stream, writer] = make_pair();
    // A line of exactly kMaxLineLength bytes plus its newline is accepted. One byte more fails
    // with the too-long detail, and the rest of that line is skipped up to its newline, so "after"
    // is read cleanly.
    const std::string at_cap(LineReader::kMaxLineLength, 'a');
    const std::string over_cap(LineReader::kMaxLineLength + 1, 'b');
    std::thread feeder([&] {
        EXPECT_FALSE(writer.send_all(at_cap + "\n"));
        EXPECT_FALSE(writer.send_all(over_cap + "\nafter\n"));
        EXPECT_FALSE(writer.send_all(over_cap + over_cap + "\nlast\n"));
        writer.close();
    });
    LineReader reader;
    const Failed too_long{std::string(kLineTooLongDetail)};
    auto first = read_one(reader, stream);
    ASSERT_TRUE(std::holds_alternative<std::string>(first));
    EXPECT_EQ(std::get<std::string>(first).size(), at_cap.size() + 1);
    EXPECT_EQ(read_one(reader, stream), Outcome{too_long});
    EXPECT_EQ(read_one(reader, stream), Outcome{"after\n"});
    // Even twice the cap produces a single error, not one per chunk.
    EXPECT_EQ(read_one(reader, stream), Outcome{too_long});
    EXPECT_EQ(read_one(reader, stream), Outcome{"last\n"});
    EXPECT_EQ(read_one(reader, stream), Outcome{Closed{}});
    feeder.join();
}

TEST(LineReader, OverlongLineEndingWithTheStreamLeavesNothingBehind) {
    auto [stream, writer] = make_pair();
    std::thread feeder([&] {
        EXPECT_FALSE(writer.send_all(std::string(LineReader::kMaxLineLength + 10, 'c')));
        writer.close();
    });
    LineReader reader;
    // With no newline, the overlong tail is thrown away up to the end of the stream, so the next
    // read reports Closed.
    EXPECT_EQ(read_one(reader, stream), Outcome{Failed{std::string(kLineTooLongDetail)}});
    EXPECT_EQ(read_one(reader, stream), Outcome{Closed{}});
    feeder.join();
}

TEST(LineReader, DeadlineEndsTheWaitForAMissingNewline) {
    auto [stream, writer] = make_pair();
    ASSERT_FALSE(writer.send_all("partial"));
    LineReader reader;
    // A partial line with no newline and no close yields an Io error with timed_out, not the
    // partial text.
    auto line = reader.read_line(stream, Clock::now() + 50ms);
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error().kind, LineError::Kind::Io);
    EXPECT_EQ(line.error().code, std::errc::timed_out);
}

struct Utf8Case {
    const char* name;
    std::string text;
    bool valid;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf8Validation : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validation, AcceptsOnlyWellFormedText) {
    EXPECT_EQ(util::is_valid_utf8(GetParam().text), GetParam().valid);
}

// The rejected cases follow their names: overlong forms, a surrogate, a value past the maximum,
// lone or bad continuation bytes, and truncation. The last two put the bad byte after, and then
// inside, a longer run of ASCII.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Validation,
    testing::Values(
        Utf8Case{"empty", "", true}, Utf8Case{"ascii", "{\"ok\":null}", true},
        Utf8Case{"two_byte", "\xc3\xa9", true}, Utf8Case{"three_byte_max", "\xef\xbf\xbf", true},
        Utf8Case{"four_byte_max", "\xf4\x8f\xbf\xbf", true},
        Utf8Case{"overlong_nul", "\xc0\x80", false},
        Utf8Case{"overlong_three_byte", "\xe0\x80\xaf", false},
        Utf8Case{"overlong_four_byte", "\xf0\x80\x80\xaf", false},
        Utf8Case{"surrogate", "\xed\xa0\x80", false},
        Utf8Case{"past_max", "\xf4\x90\x80\x80", false},
        Utf8Case{"lone_continuation", "\x80", false}, Utf8Case{"truncated", "\xe2\x82", false},
        Utf8Case{"bad_continuation", "\xe2\x28\xa1", false},
        Utf8Case{"invalid_byte_after_long_ascii", "0123456789abcdefgh\xfe", false},
        Utf8Case{"invalid_byte_inside_long_ascii", "0123456789a\xffzzzzzzzzzzzzz", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct TrimCase {
    const char* name;
    std::string text;
    std::string trimmed;
};

void PrintTo(const TrimCase& c, std::ostream* os) {
    *os << c.name;
}

class UnicodeTrim : public testing::TestWithParam<TrimCase> {};

TEST_P(UnicodeTrim, RemovesWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trim_unicode_whitespace(GetParam().text), GetParam().trimmed);
}

// Only white space at the two ends is removed, including the multibyte spaces named in these
// cases. Zero-width space and control characters are kept, and a multibyte letter at the end stays
// whole.
INSTANTIATE_TEST_SUITE_P(
    Table, UnicodeTrim,
    testing::Values(TrimCase{"crlf", "{}\r\n", "{}"},
                    TrimCase{"spaces_and_tabs", " \t{} \t\n", "{}"},
                    TrimCase{"inner_space_kept", " { } ", "{ }"},
                    TrimCase{"only_space", " \r\n", ""}, TrimCase{"empty", "", ""},
                    TrimCase{"no_break_and_ideographic", "\xc2\xa0{}\xe3\x80\x80", "{}"},
                    TrimCase{"line_separator_and_next_line", "\xe2\x80\xa8{}\xc2\x85", "{}"},
                    TrimCase{"en_quad_to_hair_space", "\xe2\x80\x80\xe2\x80\x8a{}", "{}"},
                    TrimCase{"zero_width_space_is_not_white", "\xe2\x80\x8b{}", "\xe2\x80\x8b{}"},
                    TrimCase{"control_char_is_not_white", "\x1f{}\x1f", "\x1f{}\x1f"},
                    TrimCase{"multibyte_text_at_the_end", "caf\xc3\xa9 ", "caf\xc3\xa9"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorvane::ipc
