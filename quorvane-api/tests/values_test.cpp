/*
 * Tests the value rules of the wire model by feeding JSON text to Event::from_json, plus
 * Response::from_json and ServiceStateSnapshot::from_value, then checking which inputs read and
 * which fail with which message. The rules covered are integer and float ranges and forms,
 * Duration objects with a nanosecond carry, RFC 3339 timestamps held in the local zone, session id
 * text, the nesting limit, string escapes and UTF-8, and general JSON syntax. Each test splices a
 * value into an otherwise valid event line, so only that value decides the outcome. It then walks
 * a table under SCOPED_TRACE so that any failure names its row.
 */
#include "env_guard.hpp"
#include "support.hpp"

#include <cmath>
#include <limits>

namespace quorvane::api {
namespace {

using testing::event_line;
using testing::Row;

// The text is spliced in raw as the percent token, so a row can hold any JSON value, not only a
// number.
std::string volume(const std::string& percent) {
    return event_line(R"({"type":"volume_changed","muted":false,"percent":)" + percent + "}");
}

// Percent reads as an unsigned 8-bit integer, so only plain integer tokens from 0 to 255 read.
// "-0" reads as 0. Fractions, exponents fail even when the value is whole ("1.0", "1e2"). Leading
// zeros, a plus sign, strings, booleans, null, arrays and overflowing digits also fail.
TEST(NumberRules, UnsignedEightBit) {
    const struct {
        const char* text;
        int expected; // -1: fails
    } rows[] = {
        {"0", 0},
        {"40", 40},
        {"150", 150},
        {"255", 255},
        {"-0", 0},
        {"256", -1},
        {"-1", -1},
        {"1.0", -1},
        {"1e2", -1},
        {"1E2", -1},
        {"0.5", -1},
        {"01", -1},
        {"+1", -1},
        {"1.", -1},
        {".5", -1},
        {"\"40\"", -1},
        {"true", -1},
        {"null", -1},
        {"99999999999999999999999", -1},
        {"1e400", -1},
        {"[40]", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto e = Event::from_json(volume(row.text));
        if (row.expected < 0) {
            EXPECT_FALSE(e.has_value());
        } else {
            // This assert stops the test at the first row that should read but does not, because
            // std::get below needs a value to be present.
            ASSERT_TRUE(e.has_value()) << e.error().to_string();
            EXPECT_EQ(std::get<EventPayload::VolumeChanged>(e->payload.value).percent,
                      row.expected);
        }
    }
}

// Each helper splices the number into a field of a different width: entry_count is u64, factor is
// f64 and api_version is u32. The version helper puts api_version after the payload, which also
// shows that key order is free.
TEST(NumberRules, WideIntegersAndFloats) {
    const auto policy = [](const std::string& n) {
        return event_line(R"({"type":"policy_reloaded","entry_count":)" + n + "}");
    };
    const auto factor = [](const std::string& n) {
        return event_line(R"({"type":"hud_scale_changed","factor":)" + n + "}");
    };
    const auto version = [](const std::string& n) {
        return R"({"timestamp":"2026-01-01T12:00:00Z","payload":{"type":"shutdown"},"api_version":)" +
               n + "}";
    };
    // A u64 takes exactly 18446744073709551615, and one more fails with "invalid value". Integer
    // fields reject any exponent with a "floating point" message. An f64 field takes integers,
    // negatives and exponents. "00.5" fails at the second 0, because the reader ends the number
    // after the first 0 and then expects a comma or brace.
    const Row rows[] = {
        {"u64 max", policy("18446744073709551615"), nullptr},
        {"u64 max + 1", policy("18446744073709551616"), "invalid value"},
        {"u64 huge", policy("1000000000000000000000000000"), "invalid value"},
        {"u64 exponent", policy("1e3"), "floating point"},
        {"u64 beyond a double", policy("1e400"), "floating point"},
        {"u32 max", version("4294967295"), nullptr},
        {"u32 max + 1", version("4294967296"), "expected u32"},
        {"f64 integer", factor("2"), nullptr},
        {"f64 negative", factor("-0.5"), nullptr},
        {"f64 exponent", factor("1.5e-3"), nullptr},
        {"f64 big integer", factor("123456789012345678901234567890"), nullptr},
        {"f64 underflow reads as zero", factor("1e-400"), nullptr},
        {"f64 malformed exponent", factor("1e"), "invalid number"},
        {"f64 leading zero", factor("00.5"), "expected `,` or `}`"},
        {"f64 NaN literal", factor("NaN"), "expected value"},
        {"f64 string", factor("\"1.5\""), "invalid type: string"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::expect_outcome(Event::from_json(row.json), row);
    }
    // The 30-digit integer rounds to the nearest double, 1.2345678901234568e29. EXPECT_DOUBLE_EQ
    // accepts it within a few ulps.
    const auto big = Event::from_json(factor("123456789012345678901234567890"));
    ASSERT_TRUE(big.has_value());
    EXPECT_DOUBLE_EQ(std::get<EventPayload::HudScaleChanged>(big->payload.value).factor,
                     1.2345678901234568e29);
    // Beyond a double's range a number reads as zero or infinity, with its sign.
    const double inf = std::numeric_limits<double>::infinity();
    // Mantissa and exponent are combined before range is judged. So "0.00001e309" reads as 1e-5 ×
    // 1e309 = 1e304, even though 1e309 alone would overflow to infinity. A 400-digit negative
    // integer becomes -inf.
    const std::pair<std::string, double> extremes[] = {
        {"-1e-400", -0.0},
        {"1e-400", 0.0},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1.5E+99999999999999999999", inf},
        {"-" + std::string(400, '9'), -inf},
        {"0.00001e309", 1e304},
    };
    for (const auto& [text, expected] : extremes) {
        SCOPED_TRACE(text);
        const auto e = Event::from_json(factor(text));
        ASSERT_TRUE(e.has_value()) << e.error().to_string();
        const double got = std::get<EventPayload::HudScaleChanged>(e->payload.value).factor;
        // -0.0 and 0.0 compare equal, so EXPECT_EQ alone cannot catch a lost sign. The signbit
        // check does.
        EXPECT_EQ(got, expected);
        EXPECT_EQ(std::signbit(got), std::signbit(expected));
    }
}

// A Duration is an object with exactly the keys secs (u64) and nanos (u32), in any order. Nanos of
// one billion or more carry into secs: nanos 4294967295 gives 4 s and 294967295 ns. With that
// carry, secs 18446744073709551611 + 4 lands exactly on UINT64_MAX and reads, while
// 18446744073709551612 + 4 fails with "overflow". A missing, unknown or repeated key fails with a
// message naming it.
TEST(DurationRules, ClosedKeySetAndCarry) {
    const struct {
        const char* text;
        std::optional<Duration> expected;
        const char* error;
    } rows[] = {
        {R"({"secs":5,"nanos":7})", Duration{5, 7}, nullptr},
        {R"({"nanos":7,"secs":5})", Duration{5, 7}, nullptr},
        {R"({"secs":5,"nanos":999999999})", Duration{5, 999'999'999}, nullptr},
        {R"({"secs":5,"nanos":1000000000})", Duration{6, 0}, nullptr},
        {R"({"secs":0,"nanos":4294967295})", Duration{4, 294'967'295}, nullptr},
        {R"({"secs":18446744073709551615,"nanos":999999999})", Duration{UINT64_MAX, 999'999'999},
         nullptr},
        {R"({"secs":18446744073709551615,"nanos":1000000000})", std::nullopt, "overflow"},
        {R"({"secs":18446744073709551611,"nanos":4294967295})", Duration{UINT64_MAX, 294'967'295},
         nullptr},
        {R"({"secs":18446744073709551612,"nanos":4294967295})", std::nullopt, "overflow"},
        {R"({"secs":5})", std::nullopt, "missing field `nanos`"},
        {R"({"nanos":5})", std::nullopt, "missing field `secs`"},
        {R"({"secs":5,"nanos":1,"extra":0})", std::nullopt, "unknown field `extra`"},
        {R"({"secs":5,"secs":5,"nanos":1})", std::nullopt, "duplicate field `secs`"},
        {R"({"secs":5,"nanos":4294967296})", std::nullopt, "expected u32"},
        {R"({"secs":-5,"nanos":0})", std::nullopt, "expected u64"},
        {R"({"secs":1.5,"nanos":0})", std::nullopt, "floating point"},
        {R"({"secs":5,"nanos":null})", std::nullopt, "invalid type: null"},
        {R"([5,7])", std::nullopt, "invalid type: sequence"},
        {R"(300)", std::nullopt, "invalid type: number"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The duration sits in time_remaining of a warning_issued event whose other fields are
        // valid, so any failure comes from the duration alone.
        const auto e = Event::from_json(event_line(
            std::string(R"({"type":"warning_issued","session_id":")") + testing::kSid +
            R"(","threshold_seconds":300,"severity":"warn","time_remaining":)" + row.text + "}"));
        if (row.expected) {
            ASSERT_TRUE(e.has_value()) << e.error().to_string();
            EXPECT_EQ(std::get<EventPayload::WarningIssued>(e->payload.value).time_remaining,
                      *row.expected);
        } else {
            ASSERT_FALSE(e.has_value());
            // Failures are matched by a substring of the message, so extra context around the
            // expected words still passes.
            EXPECT_NE(e.error().message.find(row.error), std::string::npos) << e.error().message;
        }
    }
    // The closed key set holds on the value road too, where records take unknown keys.
    const auto value = ServiceStateSnapshot::from_value(Json::parse(
        R"({"api_version":1,"policy_loaded":true,"entry_count":1,"entries":[{"entry_id":"e","label":"E","kind_tag":"vm","enabled":true,"reasons":[],"max_run_if_started_now":{"secs":1,"nanos":0,"x":1}}]})"));
    // The whole snapshot fails because one entry's nested duration carries the key "x".
    ASSERT_FALSE(value.has_value());
    EXPECT_NE(value.error().message.find("unknown field `x`"), std::string::npos);
}

// A timestamp needs seconds and an offset, "Z" or ±HH:MM, with T and Z in either case. Fractions
// past nine digits are truncated, so .1234567891 becomes 123456789 ns. A leap second :60 reads as
// the next second. The offset is subtracted to get UTC: 13:00+01:00 is 12:00Z. Year 0000 at +23:59
// becomes 00:01 on the last day of year -1. 9999-12-31T23:59:60.999999999-23:59 first rolls into
// year 10000 and then gains 23h59m.
TEST(DateTimeRules, Rfc3339HeldInTheLocalZone) {
    using namespace std::chrono;
    // Builds the expected Instant from whole seconds and a separate nanosecond part.
    const auto at = [](sys_seconds whole, nanoseconds nanos = {}) {
        return util::Instant{whole, nanos};
    };
    const sys_days day = sys_days{year{2026} / 1 / 1};
    const struct {
        const char* text;
        std::optional<util::Instant> instant;
    } rows[] = {
        {"2026-01-01T12:00:00Z", at(day + 12h)},
        {"2026-01-01t12:00:00z", at(day + 12h)},
        {"2026-01-01T13:00:00+01:00", at(day + 12h)},
        {"2026-01-01T06:30:00-05:30", at(day + 12h)},
        {"2026-01-01T12:00:00.5Z", at(day + 12h, 500ms)},
        {"2026-01-01T12:00:00.123456789Z", at(day + 12h, 123456789ns)},
        {"2026-01-01T12:00:00.1234567891Z", at(day + 12h, 123456789ns)},
        {"2025-12-31T23:59:60Z", at(day)},
        {"2028-02-29T00:00:00Z", at(sys_days{year{2028} / 2 / 29})},
        {"2262-04-10T00:00:00Z", at(sys_days{year{2262} / 4 / 10})},
        {"1677-09-23T00:00:00Z", at(sys_days{year{1677} / 9 / 23})},
        // Every four-digit year reads, also beyond nanoseconds in 64 bits (1677 to 2262).
        {"0001-01-01T00:00:00Z", at(sys_days{year{1} / 1 / 1})},
        {"1600-02-29T12:00:00.000000001Z", at(sys_days{year{1600} / 2 / 29} + 12h, 1ns)},
        {"2262-04-12T00:00:00Z", at(sys_days{year{2262} / 4 / 12})},
        {"2500-07-01T12:00:00+02:00", at(sys_days{year{2500} / 7 / 1} + 10h)},
        {"9999-12-31T23:59:59Z", at(sys_days{year{9999} / 12 / 31} + 86399s)},
        {"9999-12-31T23:59:60.999999999-23:59",
         at(sys_days{year{10000} / 1 / 1} + 23h + 59min, 999999999ns)},
        {"0000-01-01T00:00:00+23:59", at(sys_days{year{-1} / 12 / 31} + 1min)},
        {"2026-01-01T12:00:00", std::nullopt},
        {"2026-01-01 12:00:00Z", std::nullopt},
        {"2026-01-01T12:00Z", std::nullopt},
        {"2026-01-01T24:00:00Z", std::nullopt},
        {"2026-01-01T12:60:00Z", std::nullopt},
        {"2026-02-30T12:00:00Z", std::nullopt},
        {"1700-02-29T12:00:00Z", std::nullopt},
        {"2026-13-01T12:00:00Z", std::nullopt},
        {"2026-01-01T12:00:00.Z", std::nullopt},
        {"2026-01-01T12:00:00+0100", std::nullopt},
        {"2026-01-01T12:00:00+24:00", std::nullopt},
        {"2026-01-01T12:00:00Z ", std::nullopt},
        {"26-01-01T12:00:00Z", std::nullopt},
        {"10000-01-01T00:00:00Z", std::nullopt},
        {"-0001-01-01T00:00:00Z", std::nullopt},
        {"", std::nullopt},
        {"2026-01-01", std::nullopt},
    };
    quorvane::testing::EnvGuard env;
    // "CET-1" is a POSIX zone one hour east of UTC with no daylight rule. So every reading is held
    // at a +1h offset, whatever offset the text carried.
    env.set("TZ", "CET-1");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // api_version and payload come first and are valid, so a bad timestamp is the only cause
        // of failure. Every such failure must mention "date-time".
        const auto e =
            Event::from_json(R"({"api_version":1,"payload":{"type":"shutdown"},"timestamp":")" +
                             std::string(row.text) + "\"}");
        if (row.instant) {
            ASSERT_TRUE(e.has_value()) << e.error().to_string();
            EXPECT_EQ(e->timestamp.instant, *row.instant);
            EXPECT_EQ(e->timestamp.offset, 1h);
        } else {
            ASSERT_FALSE(e.has_value());
            EXPECT_NE(e.error().message.find("date-time"), std::string::npos) << e.error().message;
        }
    }
    // A number where the timestamp string belongs is a type error, not a date-time error.
    const auto number =
        Event::from_json(R"({"api_version":1,"payload":{"type":"shutdown"},"timestamp":0})");
    ASSERT_FALSE(number.has_value());
    EXPECT_NE(number.error().message.find("invalid type: number"), std::string::npos);
}

TEST(DateTimeRules, NoonUtcReadsAsOnePmOneHourEast) {
    quorvane::testing::EnvGuard env;
    env.set("TZ", "CET-1");
    const auto e = Event::from_json(testing::event_line(R"({"type":"shutdown"})"));
    ASSERT_TRUE(e.has_value());
    // Noon UTC becomes 13:00 at +1h. The clock format uses 12-hour time with a space pad for a
    // single-digit hour. The RFC 3339 form writes local time with nine fraction digits and the
    // offset.
    EXPECT_EQ(util::format_clock_time(e->timestamp), " 1:00 PM");
    EXPECT_EQ(util::format_rfc3339(e->timestamp), "2026-01-01T13:00:00.000000000+01:00");
}

// A session id is 36 hex characters with hyphens in the standard places, in either case. Wrong
// length, a moved hyphen, a non-hex digit or missing hyphens fail. An escaped hyphen reads because
// escapes are decoded before the id text is checked.
TEST(UuidRules, SessionIdText) {
    const Row rows[] = {
        {"lower", "67e55044-10b1-426f-9247-bb680e5fe0c8", nullptr},
        {"upper", "67E55044-10B1-426F-9247-BB680E5FE0C8", nullptr},
        {"35 chars", "67e55044-10b1-426f-9247-bb680e5fe0c", "invalid session id"},
        {"37 chars", "67e55044-10b1-426f-9247-bb680e5fe0c8a", "invalid session id"},
        {"hyphen moved", "67e5504-410b1-426f-9247-bb680e5fe0c8", "invalid session id"},
        {"non-hex", "67e55044-10b1-426f-9247-bb680e5fe0z8", "invalid session id"},
        {"no hyphens", "67e5504410b1426f9247bb680e5fe0c8", "invalid session id"},
        {"escaped hyphen reads", "67e55044\\u002d10b1-426f-9247-bb680e5fe0c8", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto e = Event::from_json(event_line(
            std::string(R"({"type":"session_expiring","session_id":")") + row.json + "\"}"));
        testing::expect_outcome(e, row);
        // Every row that reads, upper case included, must equal sid(), so ids compare by value and
        // not by their spelling.
        if (e) {
            EXPECT_EQ(std::get<EventPayload::SessionExpiring>(e->payload.value).session_id,
                      testing::sid());
        }
    }
    const auto number =
        Event::from_json(event_line(R"({"type":"session_expiring","session_id":1})"));
    ASSERT_FALSE(number.has_value());
    EXPECT_NE(number.error().message.find("invalid type: number"), std::string::npos);
}

// Nesting: the event object is level 1 and its payload level 2.
std::string nested_arrays(int levels) {
    // Each bracket pair adds one nesting level; for example, 2 gives "[[]]".
    return std::string(levels, '[') + std::string(levels, ']');
}

// The limit is 127 levels, with the event object at 1 and its payload at 2. So 125 arrays under
// details reach 127 and read, while 126 reach 128 and fail. Values that are skipped still count:
// an unknown top-level key, a key a fieldless variant ignores, and a value read before the type
// tag is known. A depth of 100000 fails with the same recursion-limit message.
TEST(NestingRules, OneHundredTwentySevenLevels) {
    const struct {
        const char* name;
        std::string json;
        bool reads;
    } rows[] = {
        {"details at 127",
         event_line(R"({"type":"audit_entry","event_type":"t","details":)" + nested_arrays(125) +
                    "}"),
         true},
        {"details at 128",
         event_line(R"({"type":"audit_entry","event_type":"t","details":)" + nested_arrays(126) +
                    "}"),
         false},
        {"skipped key at 127",
         R"({"x":)" + nested_arrays(126) +
             R"(,"api_version":1,"timestamp":"2026-01-01T12:00:00Z","payload":{"type":"shutdown"}})",
         true},
        {"skipped key at 128",
         R"({"x":)" + nested_arrays(127) +
             R"(,"api_version":1,"timestamp":"2026-01-01T12:00:00Z","payload":{"type":"shutdown"}})",
         false},
        {"ignored by a fieldless variant at 128",
         event_line(R"({"type":"shutdown","x":)" + nested_arrays(126) + "}"), false},
        {"skipped before a late tag at 128",
         event_line(R"({"x":)" + nested_arrays(126) + R"(,"type":"shutdown"})"), false},
        {"very deep", event_line(R"({"type":"shutdown","x":)" + nested_arrays(100000) + "}"),
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto e = Event::from_json(row.json);
        EXPECT_EQ(e.has_value(), row.reads) << (e ? "" : e.error().to_string());
        // Only rows that are meant to fail are checked for the message, so an unexpected failure
        // is reported once, by the EXPECT above.
        if (!e && !row.reads) {
            EXPECT_NE(e.error().message.find("recursion limit"), std::string::npos);
        }
    }
    // Reason codes nest as deep as the bound allows, and no deeper.
    const auto reasons = [](int depth) {
        std::string inner = R"({"code":"disabled"})";
        for (int i = 0; i < depth; ++i) {
            inner = R"({"code":"group_restricted","group":"g","label":"l","reason":)" + inner + "}";
        }
        return R"({"request_id":1,"api_version":1,"result":{"ok":)" + inner + "}}";
    };
    // Response 1, result 2, ok value 3: 124 more levels fit.
    EXPECT_TRUE(Response::from_json(reasons(124)).has_value());
    // One more layer puts the innermost reason at level 128, one past the limit.
    EXPECT_FALSE(Response::from_json(reasons(125)).has_value());
}

// Standard escapes are decoded, and a surrogate pair joins into one code point stored as UTF-8.
// Lone surrogates, unknown or short escapes, raw control characters and invalid, overlong,
// truncated or surrogate-encoding UTF-8 all fail. Trailing commas, a missing colon, bare words
// even in skipped values, comments, a leading byte order mark and a NUL after the value also fail.
TEST(TextRules, StringsAndSyntax) {
    const auto target = [](const std::string& quoted) {
        return event_line(R"({"type":"internet_status_changed","available":true,"target":)" +
                          quoted + "}");
    };
    const struct {
        const char* name;
        std::string json;
        std::optional<std::string> target;
    } rows[] = {
        {"escapes decoded", target(R"("a\"b\\c\/d\b\f\n\r\t")"), "a\"b\\c/d\b\f\n\r\t"},
        {"unicode escape", target(R"("caf\u00e9 \u20AC")"), "caf\xc3\xa9 \xe2\x82\xac"},
        {"surrogate pair", target(R"("\ud83d\ude00")"), "\xf0\x9f\x98\x80"},
        {"raw UTF-8", target("\"caf\xc3\xa9\""), "caf\xc3\xa9"},
        {"empty", target(R"("")"), ""},
        {"lone high surrogate", target(R"("\ud83d")"), std::nullopt},
        {"lone low surrogate", target(R"("\ude00")"), std::nullopt},
        {"bad escape", target(R"("\x41")"), std::nullopt},
        {"short unicode escape", target(R"("\u12")"), std::nullopt},
        {"raw control character", target("\"a\tb\""), std::nullopt},
        {"invalid UTF-8", target("\"a\xff\""), std::nullopt},
        {"overlong UTF-8", target("\"a\xc0\xaf\""), std::nullopt},
        {"truncated UTF-8", target("\"a\xe2\x82\""), std::nullopt},
        {"encoded surrogate", target("\"a\xed\xa0\x80\""), std::nullopt},
        {"unterminated", target(R"("abc)"), std::nullopt},
        {"single quotes", target("'x'"), std::nullopt},
        {"trailing comma in object", event_line(R"({"type":"shutdown",})"), std::nullopt},
        {"trailing comma in array", event_line(R"({"type":"shutdown","x":[1,]})"), std::nullopt},
        {"missing colon", event_line(R"({"type" "shutdown"})"), std::nullopt},
        {"bare word in skipped value", event_line(R"({"type":"shutdown","x":nul})"), std::nullopt},
        {"comment", event_line(R"({"type":"shutdown"/*c*/})"), std::nullopt},
        {"byte order mark", "\xef\xbb\xbf" + event_line(R"({"type":"shutdown"})"), std::nullopt},
        {"NUL after value", event_line(R"({"type":"shutdown"})") + std::string(1, '\0'),
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto e = Event::from_json(row.json);
        ASSERT_EQ(e.has_value(), row.target.has_value()) << (e ? "" : e.error().to_string());
        // The target is compared only when the payload holds alternative 10, the one std::get
        // below reads; std::get would throw on any other alternative.
        if (e && e->payload.value.index() == 10) {
            EXPECT_EQ(std::get<EventPayload::InternetStatusChanged>(e->payload.value).target,
                      *row.target);
        }
    }
}

TEST(TextRules, EscapedKeysMatchFieldNames) {
    const auto e = Event::from_json(
        R"({"api_\u0076ersion":1,"timestamp":"2026-01-01T12:00:00Z","payload":{"type":"volume_changed","perc\u0065nt":7,"muted":true}})");
    ASSERT_TRUE(e.has_value()) << e.error().to_string();
    EXPECT_EQ(std::get<EventPayload::VolumeChanged>(e->payload.value).percent, 7);
    // An escaped spelling of a key that already occurred is still a repetition.
    const auto dup = Event::from_json(
        event_line(R"({"type":"volume_changed","percent":7,"p\u0065rcent":8,"muted":true})"));
    ASSERT_FALSE(dup.has_value());
    EXPECT_NE(dup.error().message.find("duplicate field `percent`"), std::string::npos);
}

} // namespace
} // namespace quorvane::api
