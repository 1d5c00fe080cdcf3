/*
 * Tests for the typed records inside a service snapshot: sessions, entries and their reason codes,
 * internet status, session end reasons, device records and the HUD scale. read_snapshot sends one
 * snapshot object down two roads. One reads it from text as the payload of a state_changed event;
 * the other passes a parsed Json value to ServiceStateSnapshot::from_value. Most tables require
 * both roads to give the same outcome and, on success, equal snapshots. The roads part only on
 * repeated keys, which the text reader refuses while the value road keeps the later value. The
 * string helpers build a valid snapshot with one part swapped for the case under test.
 */
#include "support.hpp"

namespace quorvane::api {
namespace {

using testing::kSid;
using testing::Row;

// A snapshot read from text (inside a "state_changed" event) and from a generic value.
struct BothRoads {
    // Result of the text road; on failure it holds the event reader's error.
    std::expected<ServiceStateSnapshot, ReadError> text;
    // Result of from_value on the Json value parsed from the same object.
    std::expected<ServiceStateSnapshot, ReadError> value;
};

BothRoads read_snapshot(const std::string& object) {
    // Both start as placeholder errors and are overwritten below on every path.
    BothRoads out{std::unexpected(ReadError{}), std::unexpected(ReadError{})};
    std::string payload = object;
    // An empty object needs its own case. Splicing the tag after its brace would give
    // {"type":"state_changed",} with a dangling comma, which is not valid JSON.
    if (object == "{}") {
        payload = R"({"type":"state_changed"})";
    } else if (object.starts_with("{")) {
        payload = R"({"type":"state_changed",)" + object.substr(1);
    }
    const auto event = Event::from_json(testing::event_line(payload));
    if (event) {
        out.text = std::get<EventPayload::StateChanged>(event->payload.value).snapshot;
    } else {
        out.text = std::unexpected(event.error());
    }
    // The value road reads the untagged object. The parsed value holds one value per key, which is
    // why repeated keys fail only on the text road.
    out.value = ServiceStateSnapshot::from_value(Json::parse(object));
    return out;
}

// Opening of a minimal snapshot with three required fields and no closing brace, so the helpers
// can append more fields and then close it.
const std::string kHead = R"({"api_version":1,"policy_loaded":true,"entry_count":1)";

// session is the raw JSON for current_session and may be the literal null.
std::string with_session(const std::string& session) {
    return kHead + R"(,"current_session":)" + session + "}";
}
std::string with_entry(const std::string& entry) {
    return kHead + R"(,"entries":[)" + entry + "]}";
}
// Puts one reason into the reasons array of a disabled entry inside a snapshot, so reason codes
// are read through both snapshot roads.
std::string entry_with_reason(const std::string& reason) {
    return with_entry(
        R"({"entry_id":"e","label":"E","kind_tag":"steam","enabled":false,"reasons":[)" + reason +
        "]}");
}
// A running session with every required field, ending in "warnings_issued":[]. extra is spliced
// just before the closing brace, so it must start with a comma. Some rows edit this string with
// find and replace on its fixed text.
std::string session(const std::string& extra) {
    return std::string(R"({"session_id":")") + kSid +
           R"(","entry_id":"e","label":"L","state":"running","started_at":"2026-01-01T12:00:00Z","warnings_issued":[])" +
           extra + "}";
}

// Rows whose outcome is the same on both roads.
TEST(ServiceStateSnapshotRead, PresenceAndTypesOnBothRoads) {
    // Besides presence and types, these rows fix which nulls are allowed. A null current_session,
    // deadline, time_remaining or entry option is read as absent, while a null entries,
    // internet_status or confirm_on_close is refused. Date-times in years 0001, 2500 and 9999, and
    // a +14:00 offset, must all be read. Unknown keys are skipped at every level.
    const Row rows[] = {
        {"minimal", kHead + "}", nullptr},
        {"empty object names the first field", "{}", "missing field `api_version`"},
        {"entries null", kHead + R"(,"entries":null})", "invalid type: null"},
        {"internet_status null", kHead + R"(,"internet_status":null})", "invalid type: null"},
        {"current_session null", kHead + R"(,"current_session":null})", nullptr},
        {"session complete", with_session(session("")), nullptr},
        {"session only id", with_session(std::string(R"({"session_id":")") + kSid + "\"}"),
         "missing field `entry_id`"},
        {"session confirm null", with_session(session(R"(,"confirm_on_close":null)")),
         "invalid type: null"},
        {"session deadline null",
         with_session(session(R"(,"deadline":null,"time_remaining":null)")), nullptr},
        // Date-times at both ends of the four-digit years, where the daemon writes sentinels.
        {"session deadline in year 9999",
         with_session(session(R"(,"deadline":"9999-12-31T23:59:59Z")")), nullptr},
        {"session started in year 0001",
         with_session(session("").replace(session("").find("2026"), 4, "0001")), nullptr},
        {"cooldown until year 9999",
         entry_with_reason(R"({"code":"cooldown_active","available_at":"9999-12-31T23:59:59Z"})"),
         nullptr},
        {"next window in year 2500",
         entry_with_reason(
             R"({"code":"outside_time_window","next_window_start":"2500-01-01T00:00:00+14:00"})"),
         nullptr},
        {"session without warnings_issued",
         with_session(
             std::string(R"({"session_id":")") + kSid +
             R"(","entry_id":"e","label":"L","state":"running","started_at":"2026-01-01T12:00:00Z"})"),
         "missing field `warnings_issued`"},
        {"warnings_issued -1",
         with_session(session("").replace(session("").find("[]"), 2, "[1,-1]")),
         "invalid value: integer `-1`"},
        {"warnings_issued 2.5",
         with_session(session("").replace(session("").find("[]"), 2, "[2.5]")), "floating point"},
        {"session state unknown",
         with_session(session("").replace(session("").find("running"), 7, "paused")),
         "unknown variant `paused`"},
        {"entry minimal",
         with_entry(R"({"entry_id":"e","label":"E","kind_tag":"vm","enabled":true,"reasons":[]})"),
         nullptr},
        {"entry nulls",
         with_entry(
             R"({"entry_id":"e","label":"E","icon_ref":null,"kind_tag":"vm","enabled":true,"group":null,"reasons":[],"tokens":null,"max_run_if_started_now":null})"),
         nullptr},
        {"entry without reasons",
         with_entry(R"({"entry_id":"e","label":"E","kind_tag":"vm","enabled":true})"),
         "missing field `reasons`"},
        {"entry unknown kind",
         with_entry(
             R"({"entry_id":"e","label":"E","kind_tag":"wine","enabled":true,"reasons":[]})"),
         "unknown variant `wine`"},
        {"tokens without max_balance",
         with_entry(
             R"({"entry_id":"e","label":"E","kind_tag":"vm","enabled":true,"reasons":[],"tokens":{"balance":{"secs":1,"nanos":0},"minimum":{"secs":0,"nanos":0},"unlocked":true,"carry_over":false}})"),
         nullptr},
        {"tokens without carry_over",
         with_entry(
             R"({"entry_id":"e","label":"E","kind_tag":"vm","enabled":true,"reasons":[],"tokens":{"balance":{"secs":1,"nanos":0},"minimum":{"secs":0,"nanos":0},"unlocked":true}})"),
         "missing field `carry_over`"},
        {"internet status",
         kHead +
             R"(,"internet_status":[{"target":"a","available":true},{"target":"b","available":false,"x":1}]})",
         nullptr},
        {"internet status missing available", kHead + R"(,"internet_status":[{"target":"a"}]})",
         "missing field `available`"},
        {"unknown keys everywhere",
         kHead + R"(,"zz":{"q":[1,2]},"current_session":)" + session(R"(,"extra":true)") + "}",
         nullptr},
        {"snapshot is a string", R"("state")", "invalid type: string"},
    };
    // Both roads must match the row, and where both succeed their snapshots must be equal.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto both = read_snapshot(row.json);
        testing::expect_outcome(both.text, row);
        testing::expect_outcome(both.value, row);
        if (both.text && both.value) {
            EXPECT_EQ(*both.text, *both.value);
        }
    }
}

// The text road refuses both inputs in this test, so the defaults and values are checked on the
// value road only. kHead already carries entry_count 1.
TEST(ServiceStateSnapshotRead, DefaultsAndValues) {
    const auto both =
        read_snapshot(kHead + R"(,"entry_count":7,"current_session":)" + session("") + "}");
    // entry_count repeated: the text road refuses it, the value road takes the later value.
    ASSERT_FALSE(both.text.has_value());
    EXPECT_NE(both.text.error().message.find("duplicate field `entry_count`"), std::string::npos);
    ASSERT_TRUE(both.value.has_value());
    EXPECT_EQ(both.value->entry_count, 7u);
    ASSERT_TRUE(both.value->current_session.has_value());
    const auto& s = *both.value->current_session;
    // confirm_on_close is absent from session(""), so true is its default; deadline and
    // time_remaining default to empty.
    EXPECT_TRUE(s.confirm_on_close);
    EXPECT_FALSE(s.deadline.has_value());
    EXPECT_FALSE(s.time_remaining.has_value());
    EXPECT_EQ(s.state, SessionState::Running);

    // session("") already holds "warnings_issued":[], so this extra repeats the key. Only the
    // value road succeeds, keeping the later [300,60].
    const auto off = read_snapshot(
        with_session(session(R"(,"confirm_on_close":false,"warnings_issued":[300,60])")));
    ASSERT_FALSE(off.text.has_value()); // warnings_issued given twice
    ASSERT_TRUE(off.value.has_value());
    EXPECT_FALSE(off.value->current_session->confirm_on_close);
    EXPECT_EQ(off.value->current_session->warnings_issued, (std::vector<std::uint64_t>{300, 60}));
}

// Reason codes use "code" as their tag, and entry_with_reason wraps each row so both roads read it
// inside a snapshot. manually_disabled's until must be a calendar date in YYYY-MM-DD form.
// 2028-02-29 is a leap day and passes, but 2026-02-29 does not exist and fails. A time suffix, a
// one-digit month or a number are also refused. group_restricted nests a further reason read by
// the same rules, so an inner missing kind fails the whole entry.
TEST(ReasonCodeRead, VariantsOnBothRoads) {
    const Row rows[] = {
        {"disabled bare", R"({"code":"disabled"})", nullptr},
        {"disabled null reason", R"({"code":"disabled","reason":null})", nullptr},
        {"disabled text and unknown key", R"({"reason":"parent","why":1,"code":"disabled"})",
         nullptr},
        {"outside window bare", R"({"code":"outside_time_window"})", nullptr},
        {"outside window with start",
         R"({"code":"outside_time_window","next_window_start":"2026-01-02T08:00:00+01:00"})",
         nullptr},
        {"session_active no remaining", R"({"code":"session_active","entry_id":"x"})", nullptr},
        {"session_active no entry", R"({"code":"session_active","remaining":{"secs":1,"nanos":0}})",
         "missing field `entry_id`"},
        {"quota without quota", R"({"code":"quota_exhausted","used":{"secs":1,"nanos":0}})",
         "missing field `quota`"},
        {"cooldown", R"({"code":"cooldown_active","available_at":"2026-01-02T08:00:00Z"})",
         nullptr},
        {"cooldown without time", R"({"code":"cooldown_active"})", "missing field `available_at`"},
        {"unsupported kind", R"({"code":"unsupported_kind","kind":"snap"})", nullptr},
        {"not ready bad kind", R"({"code":"not_ready","kind":"Snap"})", "unknown variant `Snap`"},
        {"internet unavailable", R"({"code":"internet_unavailable"})", nullptr},
        {"manually disabled", R"({"code":"manually_disabled","until":"2026-02-28"})", nullptr},
        {"manually disabled leap day", R"({"code":"manually_disabled","until":"2028-02-29"})",
         nullptr},
        {"manually disabled not leap", R"({"code":"manually_disabled","until":"2026-02-29"})",
         "calendar date"},
        {"manually disabled with time",
         R"({"code":"manually_disabled","until":"2026-02-28T00:00:00Z"})", "calendar date"},
        {"manually disabled one-digit month", R"({"code":"manually_disabled","until":"2026-2-28"})",
         "calendar date"},
        {"manually disabled number", R"({"code":"manually_disabled","until":20260228})",
         "invalid type: number"},
        {"devices empty", R"({"code":"required_input_unavailable","devices":[]})", nullptr},
        {"devices all",
         R"({"code":"required_input_unavailable","devices":["mouse","touch","keyboard","gamepad"]})",
         nullptr},
        {"devices unknown", R"({"code":"required_input_unavailable","devices":["pen"]})",
         "unknown variant `pen`"},
        {"devices absent", R"({"code":"required_input_unavailable"})", "missing field `devices`"},
        {"devices null", R"({"code":"required_input_unavailable","devices":null})",
         "invalid type: null"},
        {"tokens insufficient",
         R"({"code":"tokens_insufficient","balance":{"secs":1,"nanos":0},"required":{"secs":5,"nanos":0}})",
         nullptr},
        {"group three levels",
         R"({"code":"group_restricted","group":"g","label":"G","reason":{"code":"group_restricted","group":"h","label":"H","reason":{"code":"not_ready","kind":"vm"}}})",
         nullptr},
        {"group reason bare string",
         R"({"code":"group_restricted","group":"g","label":"G","reason":"not_ready"})",
         "invalid type: string"},
        {"group inner failure",
         R"({"code":"group_restricted","group":"g","label":"G","reason":{"code":"not_ready"}})",
         "missing field `kind`"},
        {"capitalised code", R"({"code":"Disabled"})", "unknown variant `Disabled`"},
        {"no code", R"({"reason":"x"})", "missing field `code`"},
        {"code is a number", R"({"code":6})", "invalid type: number"},
        {"bare string", R"("disabled")", "invalid type: string"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The same row is checked against both roads; equal snapshots are not compared here.
        const auto both = read_snapshot(entry_with_reason(row.json));
        testing::expect_outcome(both.text, row);
        testing::expect_outcome(both.value, row);
    }
}

// Reads the three-level group_restricted chain and walks it. Each nested reason is reached through
// ->, so it is held indirectly rather than inline.
TEST(ReasonCodeRead, NestedValuesAndRepeatedKeysByRoad) {
    const auto both = read_snapshot(entry_with_reason(
        R"({"code":"group_restricted","group":"g","label":"G","reason":{"code":"group_restricted","group":"h","label":"H","reason":{"code":"not_ready","kind":"vm"}}})"));
    ASSERT_TRUE(both.text.has_value());
    const auto& outer =
        std::get<ReasonCode::GroupRestricted>(both.text->entries[0].reasons[0].value);
    EXPECT_EQ(outer.group, util::GroupId("g"));
    const auto& middle = std::get<ReasonCode::GroupRestricted>(outer.reason->value);
    EXPECT_EQ(middle.label, "H");
    EXPECT_EQ(std::get<ReasonCode::NotReady>(middle.reason->value).kind, EntryKindTag::Vm);

    // With reason repeated, the text road refuses it and the value road keeps the later "b".
    const auto repeated =
        read_snapshot(entry_with_reason(R"({"code":"disabled","reason":"a","reason":"b"})"));
    ASSERT_FALSE(repeated.text.has_value());
    EXPECT_NE(repeated.text.error().message.find("duplicate field `reason`"), std::string::npos);
    ASSERT_TRUE(repeated.value.has_value());
    EXPECT_EQ(std::get<ReasonCode::Disabled>(repeated.value->entries[0].reasons[0].value).reason,
              "b");

    // Even a repeated tag with the same value fails on the text road and passes on the value road.
    const auto tag_twice =
        read_snapshot(entry_with_reason(R"({"code":"disabled","code":"disabled"})"));
    EXPECT_FALSE(tag_twice.text.has_value());
    EXPECT_TRUE(tag_twice.value.has_value());

    // Copies own their nested reason.
    ReasonCode copy = both.text->entries[0].reasons[0];
    // Replaces the copy's nested reason with a Disabled one.
    std::get<ReasonCode::GroupRestricted>(copy.value).reason = ReasonCode{ReasonCode::Disabled{}};
    EXPECT_NE(copy, both.text->entries[0].reasons[0]);
    // The original's nested reason must still be the middle group_restricted, which the test
    // expects at variant index 11. This shows the copy did not share it.
    EXPECT_EQ(std::get<ReasonCode::GroupRestricted>(both.text->entries[0].reasons[0].value)
                  .reason->value.index(),
              11u);
}

// Each reason is placed last in a session_ended event, after the other body fields. exit_code is
// an optional signed 32-bit field: -2147483648, its minimum, passes, while 2147483648 and
// -2147483649 lie one past either end and fail. Among these rows only launch_failed requires
// error. Extra keys, such as exit_code on expired or a null error on user_stop, are ignored.
TEST(SessionEndReasonRead, Variants) {
    const Row rows[] = {
        {"expired", R"({"type":"expired"})", nullptr},
        {"expired extra", R"({"type":"expired","exit_code":3})", nullptr},
        {"user_stop error null", R"({"type":"user_stop","error":null})", nullptr},
        {"admin_stop", R"({"type":"admin_stop"})", nullptr},
        {"policy_stop", R"({"type":"policy_stop"})", nullptr},
        {"service_shutdown", R"({"type":"service_shutdown"})", nullptr},
        {"process_exited bare", R"({"type":"process_exited"})", nullptr},
        {"process_exited negative", R"({"type":"process_exited","exit_code":-2147483648})",
         nullptr},
        {"process_exited too big", R"({"type":"process_exited","exit_code":2147483648})",
         "expected i32"},
        {"process_exited too small", R"({"type":"process_exited","exit_code":-2147483649})",
         "expected i32"},
        {"launch_failed bare", R"({"type":"launch_failed"})", "missing field `error`"},
        {"launch_failed", R"({"type":"launch_failed","error":"no such file"})", nullptr},
        {"unknown", R"({"type":"crashed"})", "unknown variant `crashed`"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::expect_outcome(
            Event::from_json(testing::event_line(
                std::string(R"({"type":"session_ended","session_id":")") + kSid +
                R"(","entry_id":"e","duration":{"secs":0,"nanos":0},"reason":)" + row.json + "}")),
            row);
    }
}

TEST(DeviceRecordsFromValue, Table) {
    // Picks which record's from_value a row goes to.
    enum Kind { Volume, Brightness, Display };
    const struct {
        Kind kind;
        Row row;
    } rows[] = {
        {Volume,
         {"volume full",
          R"({"percent":150,"muted":true,"available":true,"backend":"pipewire","restrictions":{"max_volume":80,"min_volume":5,"allow_mute":true,"allow_change":false}})",
          nullptr}},
        {Volume,
         {"volume no backend",
          R"({"percent":1,"muted":false,"available":true,"restrictions":{"allow_mute":true,"allow_change":true}})",
          nullptr}},
        {Volume,
         {"volume backend null",
          R"({"percent":1,"muted":false,"available":true,"backend":null,"restrictions":{"allow_mute":true,"allow_change":true,"x":1},"y":2})",
          nullptr}},
        {Volume,
         {"volume 256",
          R"({"percent":256,"muted":false,"available":true,"restrictions":{"allow_mute":true,"allow_change":true}})",
          "expected u8"}},
        {Volume,
         {"volume -1",
          R"({"percent":-1,"muted":false,"available":true,"restrictions":{"allow_mute":true,"allow_change":true}})",
          "expected u8"}},
        {Volume,
         {"volume 50.5",
          R"({"percent":50.5,"muted":false,"available":true,"restrictions":{"allow_mute":true,"allow_change":true}})",
          "floating point"}},
        {Volume,
         {"volume limit 256",
          R"({"percent":1,"muted":false,"available":true,"restrictions":{"max_volume":256,"allow_mute":true,"allow_change":true}})",
          "expected u8"}},
        {Volume,
         {"volume no restrictions", R"({"percent":1,"muted":false,"available":true})",
          "missing field `restrictions`"}},
        {Volume,
         {"volume no allow_mute",
          R"({"percent":1,"muted":false,"available":true,"restrictions":{"allow_change":true}})",
          "missing field `allow_mute`"}},
        {Volume, {"volume null", "null", "invalid type: null"}},
        {Volume, {"volume string", R"("40")", "invalid type: string"}},
        {Volume,
         {"volume muted as number",
          R"({"percent":1,"muted":0,"available":true,"restrictions":{"allow_mute":true,"allow_change":true}})",
          "expected a boolean"}},
        {Brightness,
         {"brightness defaults",
          R"({"percent":70,"available":true,"restrictions":{"allow_change":true}})", nullptr}},
        {Brightness,
         {"brightness full",
          R"({"percent":70,"available":true,"backend":"sysfs","device":"intel_backlight","restrictions":{"max_brightness":90,"min_brightness":10,"allow_change":true},"auto_available":true,"auto_enabled":true})",
          nullptr}},
        {Brightness,
         {"brightness auto null",
          R"({"percent":70,"available":true,"restrictions":{"allow_change":true},"auto_enabled":null})",
          "invalid type: null"}},
        {Brightness,
         {"brightness no available", R"({"percent":70,"restrictions":{"allow_change":true}})",
          "missing field `available`"}},
        {Brightness,
         {"brightness no allow_change", R"({"percent":70,"available":true,"restrictions":{}})",
          "missing field `allow_change`"}},
        {Display, {"display mirror", R"({"mode":"mirror"})", nullptr}},
        {Display,
         {"display full", R"({"mode":"external_only","primary":"eDP-1","secondary":"HDMI-A-1"})",
          nullptr}},
        {Display, {"display empty primary", R"({"mode":"single_internal","primary":""})", nullptr}},
        {Display,
         {"display primary number", R"({"mode":"mirror","primary":1})", "invalid type: number"}},
        {Display, {"display unknown mode", R"({"mode":"extend"})", "unknown variant `extend`"}},
        {Display, {"display capitalised mode", R"({"mode":"Mirror"})", "unknown variant `Mirror`"}},
        {Display, {"display no mode", R"({"primary":"eDP-1"})", "missing field `mode`"}},
        {Display, {"display array", R"(["mirror"])", "invalid type: sequence"}},
    };
    // Each row is parsed to Json first, so only the from_value road is tested for these records.
    for (const auto& [kind, row] : rows) {
        SCOPED_TRACE(row.name);
        const Json value = Json::parse(row.json);
        switch (kind) {
        case Volume:
            testing::expect_outcome(VolumeInfo::from_value(value), row);
            break;
        case Brightness:
            testing::expect_outcome(BrightnessInfo::from_value(value), row);
            break;
        case Display:
            testing::expect_outcome(DisplayState::from_value(value), row);
            break;
        }
    }
}

// The volume record maps onto the aggregate in order: percent 150, muted true, available false,
// backend absent, then restrictions with both limits absent, allow_mute true and allow_change
// false.
TEST(DeviceRecordsFromValue, ValuesAndDefaults) {
    const auto volume = VolumeInfo::from_value(Json::parse(
        R"({"percent":150,"muted":true,"available":false,"restrictions":{"allow_mute":true,"allow_change":false}})"));
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(
        *volume,
        (VolumeInfo{150, true, false, std::nullopt, {std::nullopt, std::nullopt, true, false}}));

    const auto brightness = BrightnessInfo::from_value(Json::parse(
        R"({"percent":70,"available":true,"restrictions":{"max_brightness":90,"allow_change":true}})"));
    ASSERT_TRUE(brightness.has_value());
    // auto_available and auto_enabled were absent and default to false.
    EXPECT_FALSE(brightness->auto_available);
    EXPECT_FALSE(brightness->auto_enabled);
    EXPECT_EQ(brightness->restrictions.max_brightness, std::optional<std::uint8_t>(90));

    const auto display = DisplayState::from_value(Json::parse(R"({"mode":"mirror"})"));
    ASSERT_TRUE(display.has_value());
    EXPECT_EQ(*display, (DisplayState{DisplayMode::Mirror, std::nullopt, std::nullopt}));
    const auto bad = DisplayState::from_value(Json::parse(R"({"mode":7})"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().line, 0u);
    EXPECT_EQ(bad.error().to_string(), bad.error().message);
}

// hud_scale_from_value takes any JSON number, signed, unsigned or floating, and returns it as a
// double. Every other JSON type fails with an "invalid type" message, including a numeric string.
TEST(HudScaleFromValue, NumbersOnly) {
    const struct {
        Json value;
        // Empty for values that must be refused.
        std::optional<double> expected;
    } rows[] = {
        {Json(2), 2.0},
        {Json(-3), -3.0},
        {Json(1.25), 1.25},
        {Json(std::uint64_t{18446744073709551615u}), 18446744073709551615.0},
        {Json::parse("1e2"), 100.0},
        {Json("2"), std::nullopt},
        {Json(nullptr), std::nullopt},
        {Json(true), std::nullopt},
        {Json::array({2}), std::nullopt},
        {Json::object({{"factor", 2}}), std::nullopt},
    };
    for (const auto& row : rows) {
        // The dumped value names the failing row in the trace.
        SCOPED_TRACE(row.value.dump());
        const auto got = hud_scale_from_value(row.value);
        ASSERT_EQ(got.has_value(), row.expected.has_value());
        if (got) {
            // For the largest unsigned 64-bit value, the conversion and the literal both round to
            // the same double, 2^64, so exact equality holds.
            EXPECT_EQ(*got, *row.expected);
        } else {
            EXPECT_NE(got.error().message.find("invalid type"), std::string::npos);
        }
    }
}

// Builds a reason chain by hand, 1000 group_restricted levels around an innermost disabled one.
// from_value must return an error naming the recursion limit instead of recursing without bound.
TEST(FromValue, DeepHandBuiltValueFailsInsteadOfOverflowing) {
    // A reason nested far deeper than any message may nest.
    Json reason = Json{{"code", "disabled"}};
    for (int i = 0; i < 1000; ++i) {
        Json outer = Json{{"code", "group_restricted"}, {"group", "g"}, {"label", "l"}};
        // The current chain moves into the new outer level, which then becomes the chain, so each
        // pass adds one level without copying the levels below.
        outer["reason"] = std::move(reason);
        reason = std::move(outer);
    }
    // A minimal snapshot to which one entry carrying the deep reason is attached.
    Json snapshot = Json::parse(kHead + "}");
    snapshot["entries"] = Json::array({Json{{"entry_id", "e"},
                                            {"label", "E"},
                                            {"kind_tag", "vm"},
                                            {"enabled", true},
                                            {"reasons", Json::array({reason})}}});
    const auto got = ServiceStateSnapshot::from_value(snapshot);
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().message.find("recursion limit"), std::string::npos);
}

} // namespace
} // namespace quorvane::api
