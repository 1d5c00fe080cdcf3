// The message builders that tests and benchmarks script the fake daemon with: what each one
// builds reads as the record or event it stands for, with every argument in its own field and
// every time counted from now, whatever the local zone.
#include "env_guard.hpp"
#include "quorvane/api/events.hpp"
#include "quorvane/api/types.hpp"
#include "quorvane/testing/wire.hpp"
#include "quorvane/util/time.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;
using Payload = api::EventPayload;
using wire::Json;

// value() throws if the text is not a hyphenated UUID, so only well-formed ids may be passed.
util::SessionId session(const char* text) {
    return util::SessionId::parse(text).value();
}

// Reads a builder's JSON as the record type; on failure the expectation prints the parse error and
// the JSON, and a default-constructed record is returned so the caller's comparisons still run and
// fail.
template <class Record> Record read(const Json& value) {
    auto record = Record::from_value(value);
    EXPECT_TRUE(record.has_value()) << record.error().to_string() << "\n" << value.dump();
    return record.value_or(Record{});
}

// A session record, read where the daemon sends one: inside a snapshot.
api::SessionInfo read_session(const Json& info) {
    auto snapshot = read<api::ServiceStateSnapshot>(wire::snapshot(info));
    EXPECT_TRUE(snapshot.current_session.has_value()) << info.dump();
    return snapshot.current_session.value_or(api::SessionInfo{});
}

api::Event read_event(const std::string& line) {
    auto event = api::Event::from_json(line);
    EXPECT_TRUE(event.has_value()) << event.error().to_string() << "\n" << line;
    return event.value_or(api::Event{});
}

// How far `time` lies from now + `ahead`, in whole seconds.
std::chrono::seconds off_by(const util::DateTime& time, std::chrono::seconds ahead) {
    // Measured against the current time, so times built a moment ago pass within a small
    // tolerance: a deadline built at now plus 600 s and read 1 s later gives 599 s, minus 600 s,
    // off by 1 s.
    return std::chrono::abs(util::whole_seconds_between(util::now().instant, time.instant) - ahead);
}

TEST(WireBuilders, RecordsReadWithEachArgumentInItsField) {
    // The arguments do not map to fields in order: 5 and 90 appear in the record as 90 then 5.
    // With only the first two given, both optional limits are empty and both trailing flags true.
    EXPECT_EQ(read<api::VolumeInfo>(wire::volume_info(40, true, 5, 90, false, true)),
              (api::VolumeInfo{40, true, true, "pipewire", {90, 5, false, true}}));
    EXPECT_EQ(
        read<api::VolumeInfo>(wire::volume_info(0, false)),
        (api::VolumeInfo{0, false, true, "pipewire", {std::nullopt, std::nullopt, true, true}}));

    // The third and fourth arguments become the record's last two fields, and 10 and 95 appear
    // swapped; with four arguments the limits are empty and the nested flag is true.
    EXPECT_EQ(
        read<api::BrightnessInfo>(wire::brightness_info(70, false, true, false, 10, 95, false)),
        (api::BrightnessInfo{70, false, "sysfs", "intel_backlight", {95, 10, false}, true, false}));
    EXPECT_EQ(read<api::BrightnessInfo>(wire::brightness_info(100, true, false, true)),
              (api::BrightnessInfo{100,
                                   true,
                                   "sysfs",
                                   "intel_backlight",
                                   {std::nullopt, std::nullopt, true},
                                   false,
                                   true}));

    // The mode text reads as its enum value; either output name may be absent.
    EXPECT_EQ(
        read<api::DisplayState>(wire::display_state("external_only", std::nullopt, "HDMI-A-1")),
        (api::DisplayState{api::DisplayMode::ExternalOnly, std::nullopt, "HDMI-A-1"}));
    EXPECT_EQ(read<api::DisplayState>(wire::display_state("mirror", "eDP-1", std::nullopt)),
              (api::DisplayState{api::DisplayMode::Mirror, "eDP-1", std::nullopt}));
}

TEST(WireBuilders, SnapshotCarriesItsSessionAndConnectivityChecks) {
    // With no arguments the snapshot has no session and no connectivity checks, but reports its
    // policy as loaded.
    const auto empty = read<api::ServiceStateSnapshot>(wire::snapshot());
    EXPECT_EQ(empty.current_session, std::nullopt);
    EXPECT_TRUE(empty.internet_status.empty());
    EXPECT_TRUE(empty.policy_loaded);

    const Json full = wire::snapshot(wire::session_info("Chess", 600, false, wire::kOtherSessionId),
                                     {{"dns", true}, {"http", false}});
    const auto snapshot = read<api::ServiceStateSnapshot>(full);
    EXPECT_EQ(snapshot.internet_status,
              (std::vector<api::InternetStatusView>{{"dns", true}, {"http", false}}));
    ASSERT_TRUE(snapshot.current_session.has_value());
    const api::SessionInfo& info = *snapshot.current_session;
    EXPECT_EQ(info.session_id, session(wire::kOtherSessionId));
    EXPECT_EQ(info.label, "Chess");
    EXPECT_EQ(info.state, api::SessionState::Running);
    EXPECT_FALSE(info.confirm_on_close);
    // The 600 given to session_info comes back as the remaining time, and the deadline lies 600 s
    // ahead of now within 2 s.
    EXPECT_EQ(info.time_remaining, (api::Duration{600, 0}));
    ASSERT_TRUE(info.deadline.has_value());
    EXPECT_LE(off_by(*info.deadline, 600s), 2s);

    // The same snapshot as the body of a "state_changed" event.
    const auto changed = read_event(wire::event(wire::state_changed(full)));
    ASSERT_TRUE(std::holds_alternative<Payload::StateChanged>(changed.payload.value));
    EXPECT_EQ(std::get<Payload::StateChanged>(changed.payload.value).snapshot, snapshot);

    // With no duration there is neither a deadline nor a remaining time; with no id given the
    // builder uses wire::kSessionId.
    const auto open_ended = read_session(wire::session_info("Open", std::nullopt, true));
    EXPECT_EQ(open_ended.deadline, std::nullopt);
    EXPECT_EQ(open_ended.time_remaining, std::nullopt);
    EXPECT_TRUE(open_ended.confirm_on_close);
    EXPECT_EQ(open_ended.session_id, session(wire::kSessionId));
}

TEST(WireBuilders, EventsReadAsTheirKindWithTheirArguments) {
    const auto display = api::DisplayState{api::DisplayMode::Mirror, "eDP-1", std::nullopt};
    // Each case pairs a builder's payload with the payload the event should read as, defaults
    // filled in.
    const struct {
        const char* name;
        Json payload;
        Payload expected;
    } cases[] = {
        {"session_started",
         wire::session_started("Chess", std::nullopt, false),
         {Payload::SessionStarted{session(wire::kSessionId), util::EntryId("chess"), "Chess",
                                  std::nullopt, false}}},
        {"warning_issued",
         wire::warning_issued(59, "critical", "Save now", wire::kOtherSessionId),
         {Payload::WarningIssued{session(wire::kOtherSessionId),
                                 59,
                                 {59, 0},
                                 api::WarningSeverity::Critical,
                                 "Save now"}}},
        {"warning_issued without message",
         wire::warning_issued(300, "info", std::nullopt),
         {Payload::WarningIssued{
             session(wire::kSessionId), 300, {300, 0}, api::WarningSeverity::Info, std::nullopt}}},
        {"session_expiring",
         wire::session_expiring(wire::kOtherSessionId),
         {Payload::SessionExpiring{session(wire::kOtherSessionId)}}},
        {"session_ended",
         wire::session_ended(),
         {Payload::SessionEnded{session(wire::kSessionId),
                                util::EntryId("chess"),
                                {api::SessionEndReason::Expired{}},
                                {60, 0}}}},
        {"volume_changed", wire::volume_changed(33, true), {Payload::VolumeChanged{33, true}}},
        {"brightness_changed",
         wire::brightness_changed(70, true),
         {Payload::BrightnessChanged{70, true}}},
        {"hud_scale_changed", wire::hud_scale_changed(1.5), {Payload::HudScaleChanged{1.5}}},
        {"internet_status_changed",
         wire::internet_status_changed("dns", false),
         {Payload::InternetStatusChanged{"dns", false}}},
        {"display_mode_changed",
         wire::display_mode_changed(wire::display_state("mirror", "eDP-1", std::nullopt)),
         {Payload::DisplayModeChanged{display}}},
        {"system_suspending", wire::system_suspending(), {Payload::SystemSuspending{}}},
        {"system_resumed", wire::system_resumed(), {Payload::SystemResumed{}}},
        {"shutdown", wire::shutdown(), {Payload::Shutdown{}}},
    };
    // SCOPED_TRACE labels any failure with its case name, since all cases share one loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_event(wire::event(c.payload)).payload, c.expected);
    }
}

TEST(WireBuilders, TimesCountFromNowWhateverTheLocalZone) {
    // POSIX TZ strings give the offset with the sign reversed: JST-9 is 9 hours ahead of UTC and
    // HST10 is 10 hours behind, so zones on both sides are covered.
    for (const char* zone : {"UTC0", "JST-9", "HST10"}) {
        SCOPED_TRACE(zone);
        EnvGuard env;
        env.set("TZ", zone);
        EXPECT_LE(off_by(read_event(wire::event(wire::shutdown())).timestamp, 0s), 2s);

        const auto started = read_event(wire::event(wire::session_started("Chess", 90, true)));
        const auto* payload = std::get_if<Payload::SessionStarted>(&started.payload.value);
        ASSERT_NE(payload, nullptr);
        ASSERT_TRUE(payload->deadline.has_value());
        EXPECT_LE(off_by(*payload->deadline, 90s), 2s);

        const auto info = read_session(wire::session_info("Chess", 600, true));
        // The test expects the builder to start the session about 5 seconds before now.
        EXPECT_LE(off_by(info.started_at, -5s), 2s);
    }
}

TEST(WireBuilders, AnEventLineIsTheDaemonsTextWithTheGivenTimestamp) {
    const std::string line =
        wire::event(wire::volume_changed(33, true), "2024-05-01T10:00:05.250+02:00");
    // Compared as exact text, so key order matters: api_version, timestamp, payload, and within
    // the payload type before muted and percent.
    EXPECT_EQ(line, R"({"api_version":1,"timestamp":"2024-05-01T10:00:05.250+02:00",)"
                    R"("payload":{"type":"volume_changed","muted":true,"percent":33}})");
    // 10:00:05.250 at +02:00 is 08:00:05.250 UTC, hence midnight of that day plus 8 h, 5 s and 250
    // ms.
    EXPECT_EQ(read_event(line).timestamp.instant,
              util::Instant::from(std::chrono::sys_days{2024y / 5 / 1} + 8h + 5s + 250ms));
}

} // namespace
} // namespace quorvane::testing
