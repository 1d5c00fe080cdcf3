/*
 * Tests for reading events from JSON text with Event::from_json and for stamping new ones with
 * Event::create. Most cases are table rows of a name, an input and either null, for input that
 * should be read, or a fragment of the expected error message. Each loop hands the read result and
 * the row to testing::expect_outcome under a SCOPED_TRACE of the row name. Inputs are usually
 * payload objects that event_line wraps into a full envelope, so the tables cover the envelope,
 * then the payload's type tag, then each variant's body. Two tests set TZ first because the
 * timestamp offsets they check follow the local zone.
 */
#include "env_guard.hpp"
#include "support.hpp"

namespace quorvane::api {
namespace {

using testing::event_line;
using testing::kSid;
using testing::Row;

// Builds the bare pair "session_id":"<kSid>" with no braces or commas, so callers splice it into
// an object between their own separators.
std::string sid_field() {
    return std::string(R"("session_id":")") + kSid + "\"";
}

// Envelope checks. api_version, timestamp and payload may come in any order. Unknown keys are
// skipped even when repeated with different types, but a known key given twice is refused even if
// both copies are equal. With every key missing the error names api_version, so that field is
// expected to be checked first. An api_version of 9 is accepted, so the envelope places no limit
// on the version number. Trailing whitespace after the object is allowed; a second value is not.
TEST(EventFromJson, EnvelopeRules) {
    const std::string payload = R"({"type":"shutdown"})";
    const Row rows[] = {
        {"plain", event_line(payload), nullptr},
        {"keys reordered",
         R"({"payload":{"type":"shutdown"},"timestamp":"2026-01-01T12:00:00Z","api_version":9})",
         nullptr},
        {"unknown keys, one repeated",
         R"({"x":1,"api_version":1,"x":{"y":[]},"timestamp":"2026-01-01T12:00:00Z","payload":{"type":"shutdown"}})",
         nullptr},
        {"no payload", R"({"api_version":1,"timestamp":"2026-01-01T12:00:00Z"})",
         "missing field `payload`"},
        {"no timestamp", R"({"api_version":1,"payload":{"type":"shutdown"}})",
         "missing field `timestamp`"},
        {"no api_version", R"({"timestamp":"2026-01-01T12:00:00Z","payload":{"type":"shutdown"}})",
         "missing field `api_version`"},
        {"nothing", "{}", "missing field `api_version`"},
        {"payload twice, equal",
         R"({"api_version":1,"timestamp":"2026-01-01T12:00:00Z","payload":{"type":"shutdown"},"payload":{"type":"shutdown"}})",
         "duplicate field `payload`"},
        {"timestamp twice",
         R"({"api_version":1,"timestamp":"2026-01-01T12:00:00Z","timestamp":"2026-01-01T12:00:00Z","payload":{"type":"shutdown"}})",
         "duplicate field `timestamp`"},
        {"payload a string", event_line(R"("shutdown")"), "invalid type: string"},
        {"payload null", event_line("null"), "invalid type: null"},
        {"payload array", event_line(R"(["shutdown"])"), "invalid type: sequence"},
        {"trailing value", event_line(payload) + " 1", "trailing characters"},
        {"trailing whitespace", event_line(payload) + " \r\n\t ", nullptr},
        {"not an object", "[]", "invalid type: sequence"},
    };
    // These rows are complete lines, so they go to from_json as they are, without event_line.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::expect_outcome(Event::from_json(row.json), row);
    }
}

TEST(EventFromJson, PayloadTagRules) {
    // The last two rows expect a malformed literal in the body to be reported as "expected value",
    // whether it is in a plain field or inside the nested display state.
    const Row rows[] = {
        {"tag first", R"({"type":"volume_changed","percent":40,"muted":false})", nullptr},
        {"tag last", R"({"percent":40,"muted":false,"type":"volume_changed"})", nullptr},
        {"tag between", R"({"percent":40,"type":"volume_changed","muted":false})", nullptr},
        {"no tag", R"({"percent":40,"muted":false})", "missing field `type`"},
        {"tag twice, equal", R"({"type":"shutdown","type":"shutdown"})", "duplicate field `type`"},
        {"tag twice after fields",
         R"({"percent":1,"type":"volume_changed","muted":true,"type":"x"})",
         "duplicate field `type`"},
        {"unknown tag", R"({"type":"reboot"})", "unknown variant `reboot`"},
        {"capitalised tag", R"({"type":"Shutdown"})", "unknown variant `Shutdown`"},
        {"tag not a string", R"({"type":3})", "invalid type: number"},
        {"tag null", R"({"type":null})", "invalid type: null"},
        {"unknown tag before bad body", R"({"percent":"x","type":"nope"})",
         "unknown variant `nope`"},
        {"field repeated before tag",
         R"({"percent":1,"percent":2,"muted":true,"type":"volume_changed"})",
         "duplicate field `percent`"},
        {"field repeated after tag",
         R"({"type":"volume_changed","muted":true,"muted":true,"percent":2})",
         "duplicate field `muted`"},
        {"field missing, tag last", R"({"percent":1,"type":"volume_changed"})",
         "missing field `muted`"},
        {"bad field before tag", R"({"percent":256,"muted":true,"type":"volume_changed"})",
         "invalid value: integer `256`"},
        {"escaped tag key", R"({"t\u0079pe":"shutdown"})", nullptr},
        {"escaped tag value", R"({"type":"shut\u0064own"})", nullptr},
        {"case differs in key", R"({"Type":"shutdown"})", "missing field `type`"},
        {"misspelt literal in a field", R"({"type":"volume_changed","percent":4,"muted":fals})",
         "expected value"},
        {"misspelt null in an optional field",
         R"({"type":"display_mode_changed","state":{"mode":"mirror","primary":nul}})",
         "expected value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row holds only the payload object; event_line supplies the envelope around it.
        testing::expect_outcome(Event::from_json(event_line(row.json)), row);
    }
}

// Reads the same session_started body twice, once with the tag first and once with it last, and
// requires equal events; the two spliced strings differ only in where "type" sits.
TEST(EventFromJson, TagPositionDoesNotChangeTheValue) {
    const auto first = Event::from_json(event_line(
        std::string(R"({"type":"session_started",)") + sid_field() +
        R"(,"entry_id":"e","label":"Game","deadline":"2026-01-01T13:00:00Z","confirm_on_close":false})"));
    const auto last = Event::from_json(event_line(
        std::string("{") + sid_field() +
        R"(,"entry_id":"e","label":"Game","deadline":"2026-01-01T13:00:00Z","confirm_on_close":false,"type":"session_started"})"));
    ASSERT_TRUE(first.has_value()) << first.error().to_string();
    ASSERT_TRUE(last.has_value()) << last.error().to_string();
    EXPECT_EQ(*first, *last);
    // std::get throws if the payload holds another alternative, so this also checks that
    // session_started was chosen.
    const auto& s = std::get<EventPayload::SessionStarted>(first->payload.value);
    EXPECT_FALSE(s.confirm_on_close);
    EXPECT_EQ(s.label, "Game");
}

// The three system variants take no body fields, so every other key is skipped. This includes
// repeated unknown keys, a "percent" of the wrong type and a "session_id" that is not a UUID.
TEST(EventFromJson, SystemVariantsIgnoreEverythingElse) {
    const char* tags[] = {"system_suspending", "system_resumed", "shutdown"};
    // The bound 3 is the length of tags.
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(tags[i]);
        // The empty extra tests the bare tag; the other two add keys after it, each starting with
        // a comma.
        for (const std::string extra :
             {"", R"(,"a":1,"a":[{"b":null}],"percent":"x")", R"(,"session_id":"not-a-uuid")"}) {
            const auto e = Event::from_json(
                event_line(R"({"type":")" + std::string(tags[i]) + "\"" + extra + "}"));
            ASSERT_TRUE(e.has_value()) << extra << ": " << e.error().to_string();
            // The test expects these tags at consecutive variant indices: system_suspending at 12,
            // system_resumed at 13 and shutdown at 14.
            EXPECT_EQ(e->payload.value.index(), 12 + i);
        }
    }
}

// Body rules for each variant. Optional fields differ on null: message may be null or absent, but
// confirm_on_close and entries may only be absent, because null is refused as a wrong type.
// audit_entry's details is the reverse: null passes but absence fails. A nested session end reason
// must be an object with its own type tag. A brightness percent of 255 passes and 256 fails. An
// empty entry_id is accepted, and factor takes an integer but not a numeric string.
TEST(EventFromJson, VariantBodies) {
    const std::string sid = sid_field();
    const Row rows[] = {
        {"session_started minimal",
         "{\"type\":\"session_started\"," + sid + R"(,"entry_id":"e","label":"L"})", nullptr},
        {"session_started confirm null",
         "{\"type\":\"session_started\"," + sid +
             R"(,"entry_id":"e","label":"L","confirm_on_close":null})",
         "invalid type: null"},
        {"session_started no label", "{\"type\":\"session_started\"," + sid + R"(,"entry_id":"e"})",
         "missing field `label`"},
        {"session_started bad uuid",
         R"({"type":"session_started","session_id":"67e55044","entry_id":"e","label":"L"})",
         "invalid session id"},
        {"warning_issued",
         "{\"type\":\"warning_issued\"," + sid +
             R"(,"threshold_seconds":300,"time_remaining":{"secs":299,"nanos":5},"severity":"critical","message":"hurry"})",
         nullptr},
        {"warning_issued no message",
         "{\"type\":\"warning_issued\"," + sid +
             R"(,"threshold_seconds":300,"time_remaining":{"secs":1,"nanos":0},"severity":"info"})",
         nullptr},
        {"warning_issued message null",
         "{\"type\":\"warning_issued\"," + sid +
             R"(,"threshold_seconds":300,"time_remaining":{"secs":1,"nanos":0},"severity":"info","message":null})",
         nullptr},
        {"warning_issued no severity",
         "{\"type\":\"warning_issued\"," + sid +
             R"(,"threshold_seconds":300,"time_remaining":{"secs":1,"nanos":0}})",
         "missing field `severity`"},
        {"warning_issued unknown severity",
         "{\"type\":\"warning_issued\"," + sid +
             R"(,"threshold_seconds":300,"time_remaining":{"secs":1,"nanos":0},"severity":"Warn"})",
         "unknown variant `Warn`"},
        {"session_expiring", "{\"type\":\"session_expiring\"," + sid + "}", nullptr},
        {"session_expiring no id", R"({"type":"session_expiring"})", "missing field `session_id`"},
        {"session_ended expired",
         "{\"type\":\"session_ended\"," + sid +
             R"(,"entry_id":"e","reason":{"type":"expired"},"duration":{"secs":60,"nanos":0}})",
         nullptr},
        {"session_ended reason string",
         "{\"type\":\"session_ended\"," + sid +
             R"(,"entry_id":"e","reason":"expired","duration":{"secs":60,"nanos":0}})",
         "invalid type: string"},
        {"session_ended reason bad",
         "{\"type\":\"session_ended\"," + sid +
             R"(,"entry_id":"e","reason":{"type":"launch_failed"},"duration":{"secs":60,"nanos":0}})",
         "missing field `error`"},
        {"policy_reloaded", R"({"type":"policy_reloaded","entry_count":12})", nullptr},
        {"entry_availability_changed",
         R"({"type":"entry_availability_changed","entry_id":"","enabled":true})", nullptr},
        {"brightness_changed", R"({"type":"brightness_changed","percent":255,"auto_enabled":true})",
         nullptr},
        {"brightness_changed 256",
         R"({"type":"brightness_changed","percent":256,"auto_enabled":true})", "expected u8"},
        {"hud_scale_changed int", R"({"type":"hud_scale_changed","factor":2})", nullptr},
        {"hud_scale_changed string", R"({"type":"hud_scale_changed","factor":"2"})",
         "invalid type: string"},
        {"internet_status_changed",
         R"({"type":"internet_status_changed","target":"dns","available":false})", nullptr},
        {"display_mode_changed", R"({"type":"display_mode_changed","state":{"mode":"mirror"}})",
         nullptr},
        {"display_mode_changed bad mode",
         R"({"type":"display_mode_changed","state":{"mode":"Mirror"}})",
         "unknown variant `Mirror`"},
        {"display_mode_changed state repeats",
         R"({"type":"display_mode_changed","state":{"mode":"mirror","mode":"mirror"}})",
         "duplicate field `mode`"},
        {"audit_entry details null", R"({"type":"audit_entry","event_type":"t","details":null})",
         nullptr},
        {"audit_entry without details", R"({"type":"audit_entry","event_type":"t"})",
         "missing field `details`"},
        {"state_changed minimal",
         R"({"type":"state_changed","api_version":5,"policy_loaded":false,"entry_count":0})",
         nullptr},
        {"state_changed entries null",
         R"({"type":"state_changed","api_version":5,"policy_loaded":false,"entry_count":0,"entries":null})",
         "invalid type: null"},
        {"state_changed repeated key",
         R"({"type":"state_changed","api_version":5,"policy_loaded":false,"policy_loaded":false,"entry_count":0})",
         "duplicate field `policy_loaded`"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::expect_outcome(Event::from_json(event_line(row.json)), row);
    }
}

// Checks where parsed values end up, not just whether reading succeeds.
TEST(EventFromJson, ValuesLandInTheRightPlaces) {
    quorvane::testing::EnvGuard env;
    // CET-1 is the POSIX TZ form for one hour east of UTC. The offset check below depends on this
    // zone, not on the "Z" in the input text.
    env.set("TZ", "CET-1");

    const auto state = Event::from_json(
        R"({"api_version":3,"timestamp":"2026-01-01T12:00:00Z","payload":{"type":"state_changed","api_version":5,"policy_loaded":true,"entry_count":7}})");
    ASSERT_TRUE(state.has_value());
    // The envelope's api_version (3) and the snapshot's own api_version (5) are separate fields
    // read from separate keys.
    EXPECT_EQ(state->api_version, 3u);
    EXPECT_EQ(state->timestamp.offset, std::chrono::hours{1});
    const auto& snapshot = std::get<EventPayload::StateChanged>(state->payload.value).snapshot;
    EXPECT_EQ(snapshot.api_version, 5u);
    EXPECT_EQ(snapshot.entry_count, 7u);
    // entries and internet_status were absent from the input and come back empty.
    EXPECT_TRUE(snapshot.entries.empty());
    EXPECT_TRUE(snapshot.internet_status.empty());

    // 2500000000 nanoseconds is 2.5 seconds, so the duration {1, 2500000000} is expected to
    // normalise to 3 seconds and 500000000 nanoseconds. exit_code is given before the reason's
    // tag, which must not matter.
    const auto ended = Event::from_json(event_line(
        "{\"type\":\"session_ended\"," + sid_field() +
        R"(,"entry_id":"e","reason":{"exit_code":-3,"type":"process_exited"},"duration":{"secs":1,"nanos":2500000000}})"));
    ASSERT_TRUE(ended.has_value()) << ended.error().to_string();
    const auto& e = std::get<EventPayload::SessionEnded>(ended->payload.value);
    EXPECT_EQ(e.session_id, testing::sid());
    EXPECT_EQ(std::get<SessionEndReason::ProcessExited>(e.reason.value).exit_code, -3);
    EXPECT_EQ(e.duration, (Duration{3, 500'000'000}));

    const auto scale = Event::from_json(event_line(R"({"type":"hud_scale_changed","factor":2})"));
    ASSERT_TRUE(scale.has_value());
    // The integer factor 2 is read as the double 2.0.
    EXPECT_EQ(std::get<EventPayload::HudScaleChanged>(scale->payload.value).factor, 2.0);

    // details is kept as a generic JSON value. With "k" repeated, the test expects the later value
    // 2 to win, unlike typed fields, where a repeat is refused.
    const auto audit = Event::from_json(event_line(
        R"({"type":"audit_entry","event_type":"launch","details":{"k":1,"k":2,"z":[true]}})"));
    ASSERT_TRUE(audit.has_value());
    EXPECT_EQ(std::get<EventPayload::AuditEntry>(audit->payload.value).details,
              Json::parse(R"({"k":2,"z":[true]})"));
}

// create stamps version 1 and the current time. The two system_clock reads bracket the stamp, so
// the check holds however long create takes. EST5 is the POSIX form for five hours west of UTC,
// hence the -5 hour offset.
TEST(EventCreate, VersionOneAndNow) {
    quorvane::testing::EnvGuard env;
    env.set("TZ", "EST5");
    const auto before = util::Instant::from(std::chrono::system_clock::now());
    const Event e = Event::create(EventPayload{EventPayload::VolumeChanged{40, true}});
    EXPECT_EQ(e.api_version, 1u);
    EXPECT_LE(before, e.timestamp.instant);
    EXPECT_LE(e.timestamp.instant, util::Instant::from(std::chrono::system_clock::now()));
    EXPECT_EQ(e.timestamp.offset, -std::chrono::hours{5});
    EXPECT_EQ(std::get<EventPayload::VolumeChanged>(e.payload.value).percent, 40);
}

} // namespace
} // namespace quorvane::api
