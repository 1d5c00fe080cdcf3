/*
 * Checks how events and records render for debugging. Payload lines are read with Event::from_json
 * and rendered with to_debug_string, and the exact text is compared: Some/None for optional
 * fields, defaults for absent ones, durations in seconds, and date-times shifted into the zone
 * that TZ names. A second group reads every tag of each enumeration through a message that carries
 * it. It checks that tags map to enumerators in declaration order and render under their variant
 * names.
 */
#include "env_guard.hpp"
#include "support.hpp"

namespace quorvane::api {
namespace {

using testing::kSid;

// Reads the line that testing::event_line builds around the payload, then renders only the payload
// part of the event.
std::string payload_debug(const std::string& payload) {
    const auto e = Event::from_json(testing::event_line(payload));
    // gtest streams the message only when the check fails, so e.error() is touched only when e
    // holds an error.
    EXPECT_TRUE(e.has_value()) << payload << ": " << e.error().to_string();
    // On a failed read this returns an empty string, so the comparison in the caller also fails
    // and shows the expected text.
    return e ? to_debug_string(e->payload) : std::string();
}

TEST(DebugRendering, Payloads) {
    quorvane::testing::EnvGuard env;
    // In POSIX TZ syntax, CET-1 is a zone one hour east of UTC with no daylight saving. So
    // 2026-01-01T12:30:00Z renders as 13:30:00+01:00.
    env.set("TZ", "CET-1");
    const std::string sid = std::string(R"("session_id":")") + kSid + "\"";
    // The rows trace several rules. A missing confirm_on_close renders true, and an unknown key
    // such as "x" is dropped. A factor of 2 renders as 2.0. secs 59 with nanos 500000000 gives
    // 59.5s, and secs 3 with nanos 1 gives 3.000000001s. Audit detail keys come out sorted
    // ("b","a" becomes "a","b"). At the year ends, 9999-12-31T23:59:59.5Z plus one hour reaches
    // year 10000. The +00:30 input 0001-01-01T00:00:00 is 0000-12-31T23:30Z, which is 00:30+01:00
    // locally.
    const struct {
        std::string payload;
        std::string debug;
    } rows[] = {
        {R"({"type":"volume_changed","percent":40,"muted":false})",
         "VolumeChanged { percent: 40, muted: false }"},
        {R"({"type":"system_suspending","x":1})", "SystemSuspending"},
        {R"({"type":"shutdown"})", "Shutdown"},
        {R"({"type":"display_mode_changed","state":{"mode":"mirror"}})",
         "DisplayModeChanged { state: DisplayState { mode: Mirror, primary: None, secondary: None "
         "} }"},
        {R"({"type":"display_mode_changed","state":{"mode":"external_only","primary":"eDP-1","secondary":"HDMI \"A\""}})",
         R"(DisplayModeChanged { state: DisplayState { mode: ExternalOnly, primary: Some("eDP-1"), secondary: Some("HDMI \"A\"") } })"},
        {R"({"type":"hud_scale_changed","factor":2})", "HudScaleChanged { factor: 2.0 }"},
        {R"({"type":"hud_scale_changed","factor":1.25})", "HudScaleChanged { factor: 1.25 }"},
        {"{\"type\":\"session_started\"," + sid +
             R"(,"entry_id":"e\n","label":"Game","deadline":"2026-01-01T12:30:00Z"})",
         R"(SessionStarted { session_id: SessionId(67e55044-10b1-426f-9247-bb680e5fe0c8), entry_id: EntryId("e\n"), label: "Game", deadline: Some(2026-01-01T13:30:00.000000000+01:00), confirm_on_close: true })"},
        // Date-times at both ends of the four-digit years, in the local zone.
        {"{\"type\":\"session_started\"," + sid +
             R"(,"entry_id":"e","label":"G","deadline":"9999-12-31T23:59:59.5Z","confirm_on_close":false})",
         R"(SessionStarted { session_id: SessionId(67e55044-10b1-426f-9247-bb680e5fe0c8), entry_id: EntryId("e"), label: "G", deadline: Some(10000-01-01T00:59:59.500000000+01:00), confirm_on_close: false })"},
        {"{\"type\":\"session_started\"," + sid +
             R"(,"entry_id":"e","label":"G","deadline":"0001-01-01T00:00:00+00:30"})",
         R"(SessionStarted { session_id: SessionId(67e55044-10b1-426f-9247-bb680e5fe0c8), entry_id: EntryId("e"), label: "G", deadline: Some(0001-01-01T00:30:00.000000000+01:00), confirm_on_close: true })"},
        {"{\"type\":\"warning_issued\"," + sid +
             R"(,"threshold_seconds":60,"time_remaining":{"secs":59,"nanos":500000000},"severity":"critical"})",
         "WarningIssued { session_id: SessionId(67e55044-10b1-426f-9247-bb680e5fe0c8), "
         "threshold_seconds: 60, time_remaining: 59.5s, severity: Critical, message: None }"},
        {"{\"type\":\"session_ended\"," + sid +
             R"(,"entry_id":"e","reason":{"type":"process_exited","exit_code":-1},"duration":{"secs":3,"nanos":0}})",
         R"(SessionEnded { session_id: SessionId(67e55044-10b1-426f-9247-bb680e5fe0c8), entry_id: EntryId("e"), reason: ProcessExited { exit_code: Some(-1) }, duration: 3s })"},
        {"{\"type\":\"session_ended\"," + sid +
             R"(,"entry_id":"e","reason":{"type":"user_stop"},"duration":{"secs":3,"nanos":1}})",
         R"(SessionEnded { session_id: SessionId(67e55044-10b1-426f-9247-bb680e5fe0c8), entry_id: EntryId("e"), reason: UserStop, duration: 3.000000001s })"},
        {R"({"type":"audit_entry","event_type":"t","details":{"b":[1,null],"a":"x"}})",
         R"(AuditEntry { event_type: "t", details: {"a":"x","b":[1,null]} })"},
        // Generic details go through the same escaping as every other text, keys included, so
        // that no byte of the daemon's drives the terminal (ESC, DEL, C1 controls such as CSI).
        {R"({"type":"audit_entry","event_type":"t\u009b","details":{"k\u009b1m":["a\u001b[31m\u009b2J\u007f\u0085\"\\ \u00e9"]}})",
         R"(AuditEntry { event_type: "t\u{9b}", details: {"k\u{9b}1m":["a\u{1b}[31m\u{9b}2J\u{7f}\u{85}\"\\ é"]} })"},
        // Numbers beyond a double's range are held as infinities and shown as such.
        {R"({"type":"audit_entry","event_type":"t","details":{"g":1e999,"h":-1e999,"i":2.5,"j":-3,"k":1.0}})",
         R"(AuditEntry { event_type: "t", details: {"g":inf,"h":-inf,"i":2.5,"j":-3,"k":1.0} })"},
        {R"({"type":"state_changed","api_version":1,"policy_loaded":true,"entry_count":1,"internet_status":[{"target":"dns","available":true}],"entries":[{"entry_id":"e","label":"E","kind_tag":"flatpak","enabled":false,"group":"kids","reasons":[{"code":"group_restricted","group":"kids","label":"Kids","reason":{"code":"manually_disabled","until":"2026-03-01"}},{"code":"required_input_unavailable","devices":["gamepad","touch"]}],"tokens":{"balance":{"secs":60,"nanos":0},"minimum":{"secs":0,"nanos":0},"unlocked":true,"carry_over":false}}]})", R"(StateChanged(ServiceStateSnapshot { api_version: 1, policy_loaded: true, current_session: None, entry_count: 1, entries: [EntryView { entry_id: EntryId("e"), label: "E", icon_ref: None, kind_tag: Flatpak, enabled: false, group: Some(GroupId("kids")), reasons: [GroupRestricted { group: GroupId("kids"), label: "Kids", reason: ManuallyDisabled { until: 2026-03-01 } }, RequiredInputUnavailable { devices: [Gamepad, Touch] }], tokens: Some(TokenStatus { balance: 60s, minimum: 0s, unlocked: true, max_balance: None, carry_over: false }), max_run_if_started_now: None }], internet_status: [InternetStatusView { target: "dns", available: true }] }))"},
    };
    // Each row is traced by its payload, so a failure names the line that rendered wrongly.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.payload);
        EXPECT_EQ(payload_debug(row.payload), row.debug);
    }
}

// UTC0 keeps the timestamp at offset +00:00. The .25 fraction is printed with nine digits, as
// .250000000.
TEST(DebugRendering, EventAndRecords) {
    quorvane::testing::EnvGuard env;
    env.set("TZ", "UTC0");
    const auto e = Event::from_json(
        R"({"api_version":1,"timestamp":"2026-01-01T12:00:00.25Z","payload":{"type":"volume_changed","percent":40,"muted":false}})");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->to_debug_string(),
              "Event { api_version: 1, timestamp: 2026-01-01T12:00:00.250000000+00:00, payload: "
              "VolumeChanged { percent: 40, muted: false } }");
    // These records are built directly rather than read from JSON, so only rendering is exercised.
    EXPECT_EQ(to_debug_string(DisplayState{DisplayMode::Mirror, std::nullopt, std::nullopt}),
              "DisplayState { mode: Mirror, primary: None, secondary: None }");
    EXPECT_EQ(
        to_debug_string(VolumeInfo{5, true, false, "pw", {80, std::nullopt, true, false}}),
        R"(VolumeInfo { percent: 5, muted: true, available: false, backend: Some("pw"), restrictions: VolumeRestrictions { max_volume: Some(80), min_volume: None, allow_mute: true, allow_change: false } })");
    // The backslash in the text is escaped on output, so a\b shows as a\\b inside the quotes.
    EXPECT_EQ(to_debug_string(ReasonCode{ReasonCode::Disabled{"a\\b"}}),
              R"(Disabled { reason: Some("a\\b") })");
    EXPECT_EQ(to_debug_string(SessionEndReason{SessionEndReason::LaunchFailed{"x"}}),
              R"(LaunchFailed { error: "x" })");
    EXPECT_EQ(to_debug_string(ErrorInfo{ErrorCode::PermissionDenied, "no"}),
              R"(ErrorInfo { code: PermissionDenied, message: "no" })");
    EXPECT_EQ(to_debug_string(EntryKindTag::Vm), "Vm");
    EXPECT_EQ(to_debug_string(InputDeviceType::Keyboard), "Keyboard");
    EXPECT_EQ(to_debug_string(SessionState::Expiring), "Expiring");
    EXPECT_EQ(to_debug_string(WarningSeverity::Warn), "Warn");
}

// Reads each tag, in declaration order, where a message holds the enumeration: each gives the
// value at its position, which renders under its variant name.
template <class E, class Read>
void expect_tags_in_order(std::initializer_list<std::pair<const char*, const char*>> tags_and_names,
                          Read read) {
    // Counts from zero, so the tag list must follow the enumeration's declaration order.
    std::size_t position = 0;
    for (const auto& [tag, name] : tags_and_names) {
        SCOPED_TRACE(tag);
        // read yields nullopt whenever the carrying message fails to parse.
        const std::optional<E> value = read(std::string(tag));
        // ASSERT_TRUE inside this void helper returns from the helper only, which stops the
        // remaining tags of this enumeration.
        ASSERT_TRUE(value.has_value());
        // The enumerator's underlying value must equal its position in the list, which ties each
        // tag to a fixed ordinal.
        EXPECT_EQ(static_cast<std::size_t>(*value), position++);
        EXPECT_EQ(to_debug_string(*value), name);
    }
}

// Builds the smallest snapshot that holds a current session and one entry with a single reason.
// The three arguments land in the session state, the entry's kind_tag and that reason's only
// device.
std::optional<ServiceStateSnapshot> snapshot_with(const std::string& session_state,
                                                  const std::string& kind,
                                                  const std::string& device) {
    const Json value = {
        {"api_version", 1},
        {"policy_loaded", true},
        {"entry_count", 1},
        {"current_session",
         {{"session_id", kSid},
          {"entry_id", "e"},
          {"label", "E"},
          {"state", session_state},
          {"started_at", "2026-01-01T12:00:00Z"},
          {"warnings_issued", Json::array()}}},
        {"entries",
         {{{"entry_id", "e"},
           {"label", "E"},
           {"kind_tag", kind},
           {"enabled", false},
           {"reasons", {{{"code", "required_input_unavailable"}, {"devices", {device}}}}}}}},
    };
    auto snapshot = ServiceStateSnapshot::from_value(value);
    // The error text is streamed only on failure, so error() is read only when the snapshot did
    // not parse.
    EXPECT_TRUE(snapshot.has_value()) << snapshot.error().to_string();
    return snapshot ? std::optional(std::move(*snapshot)) : std::nullopt;
}

TEST(EnumTags, EveryTagReadsAsItsPositionAndRendersByName) {
    expect_tags_in_order<DisplayMode>(
        {{"single_internal", "SingleInternal"},
         {"mirror", "Mirror"},
         {"external_only", "ExternalOnly"}},
        [](const std::string& tag) -> std::optional<DisplayMode> {
            // Only mode is given, so primary and secondary must be optional for the read to
            // succeed.
            const auto state = DisplayState::from_value({{"mode", tag}});
            return state ? std::optional(state->mode) : std::nullopt;
        });
    expect_tags_in_order<WarningSeverity>(
        {{"info", "Info"}, {"warn", "Warn"}, {"critical", "Critical"}},
        [](const std::string& tag) -> std::optional<WarningSeverity> {
            const Json payload = {{"type", "warning_issued"},
                                  {"session_id", kSid},
                                  {"threshold_seconds", 60},
                                  {"time_remaining", {{"secs", 1}, {"nanos", 0}}},
                                  {"severity", tag}};
            const auto e = Event::from_json(testing::event_line(payload.dump()));
            if (!e) {
                return std::nullopt;
            }
            // std::get throws if the payload is not WarningIssued, and gtest reports that as a
            // failure of the test.
            return std::get<EventPayload::WarningIssued>(e->payload.value).severity;
        });
    expect_tags_in_order<SessionState>(
        {{"launching", "Launching"},
         {"running", "Running"},
         {"warned", "Warned"},
         {"expiring", "Expiring"},
         {"ended", "Ended"}},
        [](const std::string& tag) -> std::optional<SessionState> {
            const auto snapshot = snapshot_with(tag, "process", "mouse");
            return snapshot ? std::optional(snapshot->current_session->state) : std::nullopt;
        });
    expect_tags_in_order<EntryKindTag>(
        {{"process", "Process"},
         {"snap", "Snap"},
         {"steam", "Steam"},
         {"flatpak", "Flatpak"},
         {"vm", "Vm"},
         {"media", "Media"},
         {"custom", "Custom"}},
        [](const std::string& tag) -> std::optional<EntryKindTag> {
            const auto snapshot = snapshot_with("running", tag, "mouse");
            // at(0) throws rather than reading past the end if the snapshot came back with no
            // entries.
            return snapshot ? std::optional(snapshot->entries.at(0).kind_tag) : std::nullopt;
        });
    expect_tags_in_order<InputDeviceType>(
        {{"mouse", "Mouse"}, {"touch", "Touch"}, {"keyboard", "Keyboard"}, {"gamepad", "Gamepad"}},
        [](const std::string& tag) -> std::optional<InputDeviceType> {
            const auto snapshot = snapshot_with("running", "process", tag);
            if (!snapshot) {
                return std::nullopt;
            }
            const auto& reason = snapshot->entries.at(0).reasons.at(0);
            // The device sits at reasons[0].devices[0], the same place snapshot_with puts it.
            return std::get<ReasonCode::RequiredInputUnavailable>(reason.value).devices.at(0);
        });
}

} // namespace
} // namespace quorvane::api
