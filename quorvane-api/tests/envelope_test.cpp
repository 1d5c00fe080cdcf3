/*
 * Checks Response::from_json against accepted and rejected lines, and checks that a reply keeps
 * its ok value and error details. Generic numbers must survive every reading path, including
 * values outside a double's range. Read errors must carry a line and column, and Request::to_json
 * must produce byte-exact text that stays on one line and parses back.
 */
#include "support.hpp"

#include <limits>

namespace quorvane::api {
namespace {

using testing::Row;

TEST(ResponseFromJson, ShapesThatReadAndFail) {
    // Each Row has a name, a line, and either nullptr for a line that must read or the error text
    // the row expects. Key order and whitespace do not matter, and unknown keys are skipped even
    // when repeated. A repeated known field fails. result must be an object with exactly one key,
    // ok or err. request_id must be an unsigned 64-bit integer, so -1, 1.0 and 2^64 fail.
    // api_version must fit in 32 bits, so 4294967296 fails. Anything after the first value fails
    // the line.
    const Row rows[] = {
        {"ok null", R"({"request_id":7,"api_version":1,"result":{"ok":null}})", nullptr},
        {"keys in another order", R"({"result":{"ok":null},"api_version":1,"request_id":7})",
         nullptr},
        {"whitespace everywhere",
         " \t{ \"request_id\" :\n7 ,\r\n\"api_version\": 1 , \"result\" "
         ": { \"ok\" : null } } \n",
         nullptr},
        {"unknown keys skipped",
         R"({"x":[1,{"y":null}],"request_id":7,"x":"again","api_version":1,"result":{"ok":null}})",
         nullptr},
        {"err with unknown key",
         R"({"request_id":7,"api_version":1,"result":{"err":{"extra":1,"code":"internal","message":"m"}}})",
         nullptr},
        {"ok and err", R"({"request_id":7,"api_version":1,"result":{"ok":null,"err":null}})",
         "single key"},
        {"empty result", R"({"request_id":7,"api_version":1,"result":{}})", "single key"},
        {"bare string", R"({"request_id":7,"api_version":1,"result":"ok"})",
         "invalid type: string"},
        {"unknown single key", R"({"request_id":7,"api_version":1,"result":{"maybe":1}})",
         "unknown variant `maybe`"},
        {"repeated request_id",
         R"({"request_id":7,"request_id":7,"api_version":1,"result":{"ok":null}})",
         "duplicate field `request_id`"},
        {"repeated request_id with null first",
         R"({"request_id":null,"request_id":7,"api_version":1,"result":{"ok":null}})",
         "invalid type: null"},
        {"missing api_version", R"({"request_id":7,"result":{"ok":null}})",
         "missing field `api_version`"},
        {"first missing field named", R"({"result":{"ok":null}})", "missing field `request_id`"},
        {"unknown error code",
         R"({"request_id":7,"api_version":1,"result":{"err":{"code":"teapot","message":"m"}}})",
         "unknown variant `teapot`"},
        {"err without message",
         R"({"request_id":7,"api_version":1,"result":{"err":{"code":"internal"}}})",
         "missing field `message`"},
        {"err repeats code",
         R"({"request_id":7,"api_version":1,"result":{"err":{"code":"internal","code":"internal","message":"m"}}})",
         "duplicate field `code`"},
        {"request_id -1", R"({"request_id":-1,"api_version":1,"result":{"ok":null}})",
         "invalid value"},
        {"request_id 1.0", R"({"request_id":1.0,"api_version":1,"result":{"ok":null}})",
         "floating point"},
        {"request_id 2^64",
         R"({"request_id":18446744073709551616,"api_version":1,"result":{"ok":null}})",
         "invalid value"},
        {"api_version 2^32", R"({"request_id":1,"api_version":4294967296,"result":{"ok":null}})",
         "expected u32"},
        {"second value on the line",
         R"({"request_id":7,"api_version":1,"result":{"ok":null}} {"request_id":8})",
         "trailing characters"},
        {"not an object", R"([7,1,{"ok":null}])", "invalid type: sequence"},
        {"empty line", "", "EOF"},
        {"truncated", R"({"request_id":7,"api_version":1,"result":{"ok":)", "EOF"},
    };
    // The row name is traced, so a failure points at the shape that misbehaved.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::expect_outcome(Response::from_json(row.json), row);
    }
}

TEST(ResponseFromJson, KeepsOkValueAndErrInfo) {
    // Takes the largest request_id and api_version that their widths allow.
    const auto ok = Response::from_json(
        R"({"request_id":18446744073709551615,"api_version":4294967295,"result":{"ok":{"b":[1,-2,2.5,"s",true,null],"a":{}}}})");
    ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
    EXPECT_EQ(ok->request_id, UINT64_MAX);
    EXPECT_EQ(ok->api_version, UINT32_MAX);
    const auto& value = std::get<ResponseResult::Ok>(ok->result.value).value;
    // JSON equality compares object content, not key order, so "b" before "a" in the reply still
    // matches.
    EXPECT_EQ(value, Json::parse(R"({"a":{},"b":[1,-2,2.5,"s",true,null]})"));

    const auto err = Response::from_json(
        R"({"request_id":3,"api_version":1,"result":{"err":{"code":"rate_limited","message":"slow \"down\""}}})");
    ASSERT_TRUE(err.has_value());
    const auto& info = std::get<ResponseResult::Err>(err->result.value).error;
    EXPECT_EQ(info.code, ErrorCode::RateLimited);
    EXPECT_EQ(info.message, "slow \"down\"");
}

TEST(ResponseFromJson, EveryErrorCodeTag) {
    // The tags are listed in ErrorCode's declaration order, so index i must equal the code's
    // underlying value.
    const char* tags[] = {"invalid_request", "method_not_found",  "invalid_params", "not_found",
                          "bad_request",     "forbidden",         "conflict",       "unprocessable",
                          "internal",        "permission_denied", "rate_limited"};
    for (std::size_t i = 0; i < std::size(tags); ++i) {
        SCOPED_TRACE(tags[i]);
        // fmt::format turns doubled braces into literal ones, so {{ becomes { in the JSON and {}
        // takes the tag.
        const auto r = Response::from_json(fmt::format(
            R"({{"request_id":1,"api_version":1,"result":{{"err":{{"code":"{}","message":""}}}}}})",
            tags[i]));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(
            static_cast<std::size_t>(std::get<ResponseResult::Err>(r->result.value).error.code), i);
    }
}

TEST(ResponseFromJson, OkValueTakesTheLaterOfRepeatedKeys) {
    // Inside the ok value a repeated key is not an error: the later "percent":20 replaces 10. The
    // envelope itself rejects repeated fields.
    const auto r = Response::from_json(
        R"({"request_id":1,"api_version":1,"result":{"ok":{"percent":10,"percent":20,"muted":false,"available":true,"restrictions":{"allow_mute":true,"allow_change":true}}}})");
    ASSERT_TRUE(r.has_value());
    const auto volume = VolumeInfo::from_value(std::get<ResponseResult::Ok>(r->result.value).value);
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->percent, 20);
}

TEST(GenericValues, HoldAnyNumberOnBothRoads) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::string number;
        double held;
    } rows[] = {
        {"2.5", 2.5},    {"1e999", inf}, {"-1e999", -inf}, {"1" + std::string(400, '0'), inf},
        {"1e-999", 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        // A reply's "ok" content is kept whole; the record taken from it skips the unknown key.
        const auto reply = Response::from_json(
            R"({"request_id":1,"api_version":1,"result":{"ok":{"percent":40,"muted":false,"available":true,"restrictions":{"allow_mute":true,"allow_change":true},"gain_db":)" +
            row.number + "}}}");
        ASSERT_TRUE(reply.has_value()) << reply.error().to_string();
        const Json& ok = std::get<ResponseResult::Ok>(reply->result.value).value;
        // The number is held as a double even where it overflowed, which is why infinity compares
        // equal here.
        EXPECT_EQ(ok["gain_db"].get<double>(), row.held);
        const auto volume = VolumeInfo::from_value(ok);
        ASSERT_TRUE(volume.has_value()) << volume.error().to_string();
        EXPECT_EQ(volume->percent, 40);

        // A bare number is a scale factor to the caller, whatever its size.
        const auto scale = Response::from_json(
            R"({"request_id":1,"api_version":1,"result":{"ok":)" + row.number + "}}");
        ASSERT_TRUE(scale.has_value()) << scale.error().to_string();
        // A bare number as the whole ok value is read straight as the scale factor, with no range
        // check on it.
        EXPECT_EQ(hud_scale_from_value(std::get<ResponseResult::Ok>(scale->result.value).value),
                  row.held);

        // In an event the same key is skipped in the text, and audit details keep the number.
        const auto pushed = Event::from_json(testing::event_line(
            R"({"type":"volume_changed","percent":40,"muted":false,"gain_db":)" + row.number +
            "}"));
        EXPECT_TRUE(pushed.has_value()) << pushed.error().to_string();
        const auto audit = Event::from_json(testing::event_line(
            R"({"type":"audit_entry","event_type":"t","details":[)" + row.number + "]}"));
        ASSERT_TRUE(audit.has_value()) << audit.error().to_string();
        EXPECT_EQ(std::get<EventPayload::AuditEntry>(audit->payload.value).details[0].get<double>(),
                  row.held);
    }
}

TEST(ReadError, CarriesLineAndColumn) {
    const auto r =
        Response::from_json("{\"request_id\":7,\n\"api_version\":1,\n\"result\":{\"ok\":nul}}");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().line, 3u);
    // to_string appends " at line L column C" to the message when the error has a position.
    EXPECT_EQ(r.error().to_string(),
              r.error().message + " at line 3 column " + std::to_string(r.error().column));
    const auto dup = Response::from_json(R"({"request_id":7,"request_id":8})");
    ASSERT_FALSE(dup.has_value());
    EXPECT_EQ(dup.error().line, 1u);
    // The repeated key runs through character 28 and its colon is character 29.
    EXPECT_EQ(dup.error().column, 29u); // just after the repeated key and its colon
    // A ReadError built from a message alone renders as that message, with no position appended.
    EXPECT_EQ(ReadError{"missing field `x`"}.to_string(), "missing field `x`");
}

TEST(RequestToJson, ByteExact) {
    const struct {
        Request request;
        std::string text;
    } rows[] = {
        {{1, 1, "get_volume", nullptr},
         R"({"request_id":1,"api_version":1,"method":"get_volume","params":null})"},
        {{1, 1, "set_volume", Json{{"percent", 40}}},
         R"({"request_id":1,"api_version":1,"method":"set_volume","params":{"percent":40}})"},
        {{2, 1, "set_volume", Json{{"percent", std::uint8_t{0}}}},
         R"({"request_id":2,"api_version":1,"method":"set_volume","params":{"percent":0}})"},
        {{UINT64_MAX, 1, "set_display_mode", Json{{"mode", to_value(DisplayMode::ExternalOnly)}}},
         R"({"request_id":18446744073709551615,"api_version":1,"method":"set_display_mode","params":{"mode":"external_only"}})"},
        {{3, 1, "stop_current", Json{{"mode", "graceful"}}},
         R"({"request_id":3,"api_version":1,"method":"stop_current","params":{"mode":"graceful"}})"},
        {{4, 1, "set_auto_brightness", Json{{"enabled", true}}},
         R"({"request_id":4,"api_version":1,"method":"set_auto_brightness","params":{"enabled":true}})"},
        {{5, 1, "m",
          Json{{"b", 1}, {"a", Json::array({-1, false, nullptr, "x"})}, {"B", Json::object()}}},
         R"({"request_id":5,"api_version":1,"method":"m","params":{"B":{},"a":[-1,false,null,"x"],"b":1}})"},
        {{6, 1, "quote\"line\nfeed", nullptr},
         R"({"request_id":6,"api_version":1,"method":"quote\"line\nfeed","params":null})"},
        {{7, 1, std::string("\b\t\n\f\r\x01\x1f\\/\x7f", 10), nullptr},
         "{\"request_id\":7,\"api_version\":1,\"method\":\"\\b\\t\\n\\f\\r\\u0001\\u001f\\\\/"
         "\x7f\",\"params\":null}"},
        {{8, 1, "caf\xc3\xa9 \xe2\x82\xac", Json{{"k\xc3\xa9y", "v\x0b"}}},
         "{\"request_id\":8,\"api_version\":1,\"method\":\"caf\xc3\xa9 "
         "\xe2\x82\xac\",\"params\":{\"k\xc3\xa9y\":\"v\\u000b\"}}"},
        // Invalid UTF-8 never makes writing fail; the bytes pass through.
        {{9, 1, "bad\xff", Json{{"s", "\xc3"}}},
         "{\"request_id\":9,\"api_version\":1,\"method\":\"bad\xff\",\"params\":{\"s\":\"\xc3\"}}"},
        {{10, 1, "", Json("text")},
         R"({"request_id":10,"api_version":1,"method":"","params":"text"})"},
        // A generic value may hold an infinity (read from a number beyond a double's range); it
        // is written as null, as the JSON library writes it, so that the line stays JSON.
        {{11, 1, "m",
          Json{{"a", std::numeric_limits<double>::infinity()},
               {"b", -std::numeric_limits<double>::infinity()},
               {"c", 0.5}}},
         R"({"request_id":11,"api_version":1,"method":"m","params":{"a":null,"b":null,"c":0.5}})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.request.to_json(), row.text);
    }
}

// Escaping keeps the newlines in the method and key off the line, and U+2028 passes as raw bytes
// without breaking it. Parsing the text back must give the same method and params.
TEST(RequestToJson, StaysOnOneLineAndReadsBack) {
    Request request{1, 1, "a\nb\r\"c\"", Json{{"x\ny", "z\u2028"}}};
    const std::string text = request.to_json();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const Json back = Json::parse(text);
    EXPECT_EQ(back["method"], request.method);
    EXPECT_EQ(back["params"], request.params);
}

// Each mode maps to the same snake_case tag that DisplayState::from_value accepts in the EnumTags
// test.
TEST(DisplayModeToValue, TagStrings) {
    EXPECT_EQ(to_value(DisplayMode::SingleInternal), Json("single_internal"));
    EXPECT_EQ(to_value(DisplayMode::Mirror), Json("mirror"));
    EXPECT_EQ(to_value(DisplayMode::ExternalOnly), Json("external_only"));
}

} // namespace
} // namespace quorvane::api
