/*
 * Tests SharedState, the handle on which incoming api::Event values are applied through
 * handle_event and read back through per-cell getters: a session view, volume, brightness, HUD
 * scale, internet targets, a suspended flag and the display state. Each cell has a write counter
 * in CellVersions, so the tests check both the resulting values and which cells an event wrote.
 * The session view moves among NoSession, Active, Warned and Expiring, and the tests bring it to a
 * starting view by replaying events first. Copies of a SharedState share the same cells, which the
 * handle and threading tests rely on.
 */
#include "quorvane/hud/state.hpp"

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <quorvane/util/time.hpp>
#include <thread>

namespace {

using namespace std::chrono_literals;
using quorvane::hud::CellVersions;
using quorvane::hud::SessionState;
using quorvane::hud::SharedState;
namespace api = quorvane::api;
namespace util = quorvane::util;
using P = api::EventPayload;

// Builds an id whose 16 bytes all equal n, so each distinct n gives a distinct id.
util::SessionId sid(std::uint8_t n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes.fill(n);
    return util::SessionId(bytes);
}

// kA and kB are two different sessions, used to check that events naming another session are not
// applied to the current one.
const util::SessionId kA = sid(0xaa);
const util::SessionId kB = sid(0xbb);

// Wraps any payload in an Event with api version 1 and the current time. Only the payload matters
// to these tests.
template <class T> api::Event ev(T payload) {
    return api::Event{1, util::now(), api::EventPayload{std::move(payload)}};
}

// The result lies from_now away from the current system clock, so a negative duration gives a
// deadline already passed. The offset changes only the zone the value is written in, not the
// instant.
util::DateTime in(std::chrono::nanoseconds from_now, std::chrono::seconds offset = 0s) {
    return util::DateTime{util::Instant::from(std::chrono::system_clock::now() + from_now), offset};
}

// Entry id and label come from the first two characters of the id's string form; for kA the tests
// expect "game-aa" and "Label aa". Pass confirm as false to get a record with confirm_on_close
// unset.
P::SessionStarted started(const util::SessionId& id, std::optional<util::DateTime> deadline = {},
                          bool confirm = true) {
    return P::SessionStarted{id, util::EntryId("game-" + id.to_string().substr(0, 2)),
                             "Label " + id.to_string().substr(0, 2), deadline, confirm};
}

// The default time left is 12 s plus 900,000,000 ns, which lets the tests check that the fraction
// is dropped (12.9 gives 12).
P::WarningIssued warning(const util::SessionId& id, api::Duration left = {12, 900'000'000},
                         api::WarningSeverity severity = api::WarningSeverity::Warn,
                         std::optional<std::string> message = "Five minutes left") {
    return P::WarningIssued{id, 300, left, severity, std::move(message)};
}

P::SessionEnded ended(const util::SessionId& id) {
    return P::SessionEnded{id, util::EntryId("x"), api::SessionEndReason{}, api::Duration{5, 0}};
}

// The label "Snapshot session" and a false confirm_on_close tell a record built from a snapshot
// apart from one built by started().
api::SessionInfo session_info(const util::SessionId& id, api::SessionState wire_state,
                              std::optional<util::DateTime> deadline = {}) {
    api::SessionInfo info;
    info.session_id = id;
    info.entry_id = util::EntryId("entry");
    info.label = "Snapshot session";
    info.state = wire_state;
    info.started_at = util::now();
    info.deadline = deadline;
    info.confirm_on_close = false;
    return info;
}

// A full-state payload. Its session and internet list replace whatever the state held before.
P::StateChanged snapshot(std::optional<api::SessionInfo> session,
                         std::vector<api::InternetStatusView> internet = {}) {
    api::ServiceStateSnapshot snap;
    snap.api_version = 1;
    snap.policy_loaded = true;
    snap.current_session = std::move(session);
    snap.internet_status = std::move(internet);
    return P::StateChanged{std::move(snap)};
}

// The order must match the alternatives of SessionState::value, because view_of casts the
// variant's index straight to View.
enum class View { NoSession, Active, Warned, Expiring };

View view_of(const SessionState& s) {
    return static_cast<View>(s.value.index());
}

// Lets GoogleTest print a View by name in failure messages. kNames must follow the enum's order.
void PrintTo(View view, std::ostream* os) {
    constexpr const char* kNames[] = {"NoSession", "Active", "Warned", "Expiring"};
    *os << kNames[static_cast<int>(view)];
}

// The requires-expression picks up session_id from each alternative that has one. Any alternative
// without it, such as the no-session view, gives nullopt.
std::optional<util::SessionId> id_of(const SessionState& s) {
    return std::visit(
        [](const auto& v) -> std::optional<util::SessionId> {
            if constexpr (requires { v.session_id; }) {
                return v.session_id;
            } else {
                return std::nullopt;
            }
        },
        s.value);
}

// Session view transitions: the state is brought to a starting view by `setup`,
// then `event` is applied.
struct TransitionRow {
    const char* name;
    // Applied in order to a fresh state before `event`. Empty means the test starts from no
    // session.
    std::vector<api::Event> setup;
    api::Event event;
    View view;
    std::optional<util::SessionId> id;
    std::uint64_t session_writes; // writes to the session cell caused by `event`
};

// Each row is one edge of the session view's state machine, including events naming the other
// session and events arriving with no session at all.
TEST(StateSessionView, Transitions) {
    const auto active_a = std::vector{ev(started(kA))};
    const auto warned_a = std::vector{ev(started(kA)), ev(warning(kA))};
    const auto expiring_a = std::vector{ev(started(kA)), ev(P::SessionExpiring{kA})};
    const TransitionRow rows[] = {
        {"start from nothing", {}, ev(started(kA)), View::Active, kA, 1},
        {"start replaces a running session", active_a, ev(started(kB)), View::Active, kB, 1},
        {"start replaces an expiring session", expiring_a, ev(started(kB)), View::Active, kB, 1},
        {"warning for the active session", active_a, ev(warning(kA)), View::Warned, kA, 1},
        {"second warning", warned_a, ev(warning(kA)), View::Warned, kA, 1},
        // Not applied, but the write still counts.
        {"warning for another session", active_a, ev(warning(kB)), View::Active, kA, 1},
        {"warning without a session", {}, ev(warning(kA)), View::NoSession, std::nullopt, 1},
        {"warning while expiring", expiring_a, ev(warning(kA)), View::Expiring, kA, 1},
        {"expiring from active", active_a, ev(P::SessionExpiring{kA}), View::Expiring, kA, 1},
        {"expiring from warned", warned_a, ev(P::SessionExpiring{kA}), View::Expiring, kA, 1},
        {"expiring again", expiring_a, ev(P::SessionExpiring{kA}), View::Expiring, kA, 1},
        // Not applied and nothing written.
        {"expiring for another session", warned_a, ev(P::SessionExpiring{kB}), View::Warned, kA, 0},
        {"expiring without a session",
         {},
         ev(P::SessionExpiring{kA}),
         View::NoSession,
         std::nullopt,
         0},
        {"end from active", active_a, ev(ended(kA)), View::NoSession, std::nullopt, 1},
        {"end from warned", warned_a, ev(ended(kA)), View::NoSession, std::nullopt, 1},
        {"end from expiring", expiring_a, ev(ended(kA)), View::NoSession, std::nullopt, 1},
        {"end of another session", expiring_a, ev(ended(kB)), View::Expiring, kA, 0},
        {"end without a session", {}, ev(ended(kA)), View::NoSession, std::nullopt, 0},
        // A snapshot always gives Active, whatever the daemon's state of the session.
        {"snapshot with a warned session", expiring_a,
         ev(snapshot(session_info(kB, api::SessionState::Warned))), View::Active, kB, 1},
        {"snapshot with an expiring session", warned_a,
         ev(snapshot(session_info(kA, api::SessionState::Expiring))), View::Active, kA, 1},
        {"snapshot without a session", warned_a, ev(snapshot(std::nullopt)), View::NoSession,
         std::nullopt, 1},
        {"events that do not concern the session", warned_a, ev(P::SystemSuspending{}),
         View::Warned, kA, 0},
    };
    // A fresh SharedState per row keeps each row's writes and views apart from the others.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SharedState state;
        for (const auto& e : row.setup) {
            state.handle_event(e);
        }
        // Read after setup, so the difference below counts only the writes caused by the row's
        // event.
        const auto before = state.versions().session;
        state.handle_event(row.event);
        const SessionState view = state.session_state();
        EXPECT_EQ(view_of(view), row.view);
        EXPECT_EQ(id_of(view), row.id);
        EXPECT_EQ(state.versions().session - before, row.session_writes);
    }
}

// A deadline becomes Active::remaining as whole seconds to it, with the fraction cut and a passed
// deadline clamped to 0. For example, 90.7 s ahead gives 90, and 5 s behind gives 0. No deadline
// leaves remaining empty.
TEST(StateSessionView, ActiveFromSessionRecords) {
    struct Row {
        const char* name;
        std::optional<util::DateTime> deadline;
        std::optional<std::uint64_t> remaining;
    };
    const Row rows[] = {
        {"no deadline", std::nullopt, std::nullopt},
        {"fraction is cut", in(90'700ms), 90},
        {"deadline passed", in(-5s), 0},
        {"deadline far behind", in(-std::chrono::hours(24 * 400)), 0},
        // Only the instants count, not the zone each value was written in.
        {"other zone", in(3'600'500ms, std::chrono::hours(-11)), 3600},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The start event and a snapshot must build the same Active record from the same deadline.
        for (bool from_snapshot : {false, true}) {
            SharedState state;
            // The clock readings around handle_event bound Active::since, which is taken on the
            // steady clock while the event is handled.
            const auto before = std::chrono::steady_clock::now();
            if (from_snapshot) {
                state.handle_event(
                    ev(snapshot(session_info(kA, api::SessionState::Running, row.deadline))));
            } else {
                state.handle_event(ev(started(kA, row.deadline, false)));
            }
            const auto after = std::chrono::steady_clock::now();
            const SessionState view = state.session_state();
            const auto* active = std::get_if<SessionState::Active>(&view.value);
            ASSERT_NE(active, nullptr);
            EXPECT_EQ(active->remaining, row.remaining);
            EXPECT_GE(active->since, before);
            EXPECT_LE(active->since, after);
            EXPECT_FALSE(active->confirm_on_close);
            EXPECT_EQ(active->session_id, kA);
            EXPECT_EQ(active->label, from_snapshot ? "Snapshot session" : "Label aa");
        }
    }
}

// Deadlines that a daemon writes as sentinels at the ends of the calendar, read from the
// wire: the session shows with a very long countdown, or as already over.
TEST(StateSessionView, DeadlinesAtTheEndsOfTheCalendar) {
    using namespace std::chrono;
    // The shared session fields as an unclosed JSON object. session_started splices them in after
    // dropping the leading brace, and state_changed nests them as current_session.
    const std::string head =
        R"({"session_id":"67e55044-10b1-426f-9247-bb680e5fe0c8","entry_id":"e","label":"L")";
    const auto session_started = [&](const std::string& deadline) {
        return R"({"type":"session_started",)" + head.substr(1) + R"(,"deadline":")" + deadline +
               "\"}";
    };
    const auto state_changed = [&](const std::string& deadline) {
        return R"({"type":"state_changed","api_version":1,"policy_loaded":true,"entry_count":0,"current_session":)" +
               head +
               R"(,"state":"running","started_at":"2026-01-01T12:00:00Z","warnings_issued":[],"deadline":")" +
               deadline + "\"}}";
    };
    // Expected countdowns for deadlines at the edges of what the wire format can write. Zone
    // offsets and a leap second must be folded into one instant.
    const struct {
        const char* deadline;
        std::optional<std::int64_t> seconds; // since the epoch; none: long passed
    } rows[] = {
        {"9999-12-31T23:59:59Z", 253'402'300'799},
        {"9999-12-31T23:59:60.999999999-23:59", 253'402'387'140},
        {"2262-04-12T00:00:00Z", 9'223'372'800},
        {"0001-01-01T00:00:00Z", std::nullopt},
        {"0000-01-01T00:00:00+23:59", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.deadline);
        for (const auto& payload : {session_started(row.deadline), state_changed(row.deadline)}) {
            const auto event = api::Event::from_json(
                R"({"api_version":1,"timestamp":"2026-01-01T12:00:00Z","payload":)" + payload +
                "}");
            // On a parse failure, the parser's error text is printed before the test stops.
            ASSERT_TRUE(event.has_value()) << event.error().to_string();
            SharedState state;
            // Floored to whole seconds, to match the whole-second remaining value.
            const auto before = floor<seconds>(system_clock::now()).time_since_epoch().count();
            state.handle_event(*event);
            const auto after = floor<seconds>(system_clock::now()).time_since_epoch().count();
            const SessionState view = state.session_state();
            const auto* active = std::get_if<SessionState::Active>(&view.value);
            ASSERT_NE(active, nullptr);
            ASSERT_TRUE(active->remaining.has_value());
            // Both early dates are long past, so only a countdown of 0 is accepted.
            if (!row.seconds) {
                EXPECT_EQ(*active->remaining, 0u);
                continue;
            }
            // Whole seconds to the deadline, taken between the two readings of the clock.
            EXPECT_GE(*active->remaining, static_cast<std::uint64_t>(*row.seconds - after - 1));
            EXPECT_LE(*active->remaining, static_cast<std::uint64_t>(*row.seconds - before + 1));
        }
    }
}

// A warning turns Active into Warned and keeps the session's entry, label and confirm flag. Its
// time left comes from the warning (12.9 s gives 12), not from the 600 s deadline.
TEST(StateSessionView, WarningCarriesTheSessionOver) {
    SharedState state;
    state.handle_event(ev(started(kA, in(600s), false)));
    const auto before = std::chrono::steady_clock::now();
    state.handle_event(ev(warning(kA, {12, 900'000'000}, api::WarningSeverity::Critical)));
    auto view = state.session_state();
    const auto* warned = std::get_if<SessionState::Warned>(&view.value);
    ASSERT_NE(warned, nullptr);
    EXPECT_EQ(warned->entry_id, util::EntryId("game-aa"));
    EXPECT_EQ(warned->label, "Label aa");
    EXPECT_FALSE(warned->confirm_on_close);
    EXPECT_EQ(warned->remaining, 12u); // the sub-second part is dropped
    EXPECT_EQ(warned->severity, api::WarningSeverity::Critical);
    EXPECT_EQ(warned->message, "Five minutes left");
    EXPECT_GE(warned->since, before);

    // A later warning without a message replaces the message and the time.
    state.handle_event(ev(warning(kA, {3, 0}, api::WarningSeverity::Info, std::nullopt)));
    view = state.session_state();
    warned = std::get_if<SessionState::Warned>(&view.value);
    ASSERT_NE(warned, nullptr);
    EXPECT_EQ(warned->remaining, 3u);
    EXPECT_EQ(warned->message, std::nullopt);
    EXPECT_EQ(warned->label, "Label aa");

    // Expiring replaces the countdown with a fixed reason text.
    state.handle_event(ev(P::SessionExpiring{kA}));
    view = state.session_state();
    const auto* expiring = std::get_if<SessionState::Expiring>(&view.value);
    ASSERT_NE(expiring, nullptr);
    EXPECT_EQ(expiring->reason, "Time expired");
}

// Without an earlier record, a volume event builds one with the device available, no backend and
// default restrictions. Once set_volume has seeded a record, events change only its percent and
// muted fields.
TEST(StateCells, VolumeEventsKeepTheRestOfTheRecord) {
    SharedState state;
    state.handle_event(ev(P::VolumeChanged{35, true}));
    api::VolumeInfo expected_default{
        .percent = 35,
        .muted = true,
        .available = true,
        .backend = std::nullopt,
        .restrictions = {std::nullopt, std::nullopt, true, true},
    };
    EXPECT_EQ(state.volume_info(), expected_default);

    api::VolumeInfo seeded{
        .percent = 10,
        .muted = false,
        .available = false,
        .backend = "pipewire",
        .restrictions = {80, 5, false, false},
    };
    state.set_volume(seeded);
    state.handle_event(ev(P::VolumeChanged{60, true}));
    seeded.percent = 60;
    seeded.muted = true;
    EXPECT_EQ(state.volume_info(), seeded);
}

// The first brightness event sets auto_available to its automatic flag. Later events leave it as
// it was, even when the automatic flag changes.
TEST(StateCells, BrightnessEventsKeepTheRestOfTheRecord) {
    for (bool auto_enabled : {false, true}) {
        SharedState state;
        state.handle_event(ev(P::BrightnessChanged{70, auto_enabled}));
        api::BrightnessInfo expected{
            .percent = 70,
            .available = true,
            .backend = std::nullopt,
            .device = std::nullopt,
            .restrictions = {std::nullopt, std::nullopt, true},
            .auto_available = auto_enabled,
            .auto_enabled = auto_enabled,
        };
        EXPECT_EQ(state.brightness_info(), expected);
        // Later events change only the level and the automatic flag.
        state.handle_event(ev(P::BrightnessChanged{20, !auto_enabled}));
        expected.percent = 20;
        expected.auto_enabled = !auto_enabled;
        EXPECT_EQ(state.brightness_info(), expected);
    }
    SharedState state;
    // In order: percent, available, backend, device, restrictions, auto_available, auto_enabled.
    // The event below turns automatic on while auto_available stays false.
    api::BrightnessInfo seeded{40,    false, "sysfs", "intel_backlight", {90, 10, false},
                               false, false};
    state.set_brightness(seeded);
    state.handle_event(ev(P::BrightnessChanged{50, true}));
    seeded.percent = 50;
    seeded.auto_enabled = true;
    EXPECT_EQ(state.brightness_info(), seeded);
}

// Finite positive factors are clamped to the range 0.5 to 4.0. Zero, negatives, infinities and NaN
// give 1.0, and the smallest positive denormal is clamped up to 0.5.
TEST(StateCells, ScaleFactorIsClamped) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> rows[] = {
        {0.25, 0.5},
        {0.5, 0.5},
        {1.5, 1.5},
        {4.0, 4.0},
        {5.0, 4.0},
        {10.0, 4.0},
        {0.0, 1.0},
        {-0.0, 1.0},
        {-1.0, 1.0},
        {inf, 1.0},
        {-inf, 1.0},
        {std::numeric_limits<double>::quiet_NaN(), 1.0},
        {std::numeric_limits<double>::denorm_min(), 0.5},
    };
    for (const auto& [factor, expected] : rows) {
        SharedState state;
        // Starting at 2.0 shows that a rejected factor resets the cell to 1.0 rather than leaving
        // the earlier value.
        state.handle_event(ev(P::HudScaleChanged{2.0}));
        state.handle_event(ev(P::HudScaleChanged{factor}));
        EXPECT_EQ(state.scale_factor(), expected) << "factor " << factor;
    }
}

TEST(StateCells, InternetTargets) {
    using V = api::InternetStatusView;
    SharedState state;
    // Targets not seen before are appended in the order they first arrive.
    state.handle_event(ev(P::InternetStatusChanged{"dns", true}));
    state.handle_event(ev(P::InternetStatusChanged{"http", false}));
    EXPECT_EQ(state.internet_status(), (std::vector<V>{{"dns", true}, {"http", false}}));

    // A known target is updated in place; the match is exact and case-sensitive.
    state.handle_event(ev(P::InternetStatusChanged{"dns", false}));
    state.handle_event(ev(P::InternetStatusChanged{"HTTP", true}));
    EXPECT_EQ(state.internet_status(),
              (std::vector<V>{{"dns", false}, {"http", false}, {"HTTP", true}}));

    // A snapshot replaces the whole list; then only the first of duplicates is updated.
    state.handle_event(ev(snapshot(std::nullopt, {{"a", true}, {"a", true}})));
    EXPECT_EQ(state.internet_status(), (std::vector<V>{{"a", true}, {"a", true}}));
    // Taken after the snapshot, so only the two updates below are counted.
    const auto before = state.versions().internet;
    state.handle_event(ev(P::InternetStatusChanged{"a", false}));
    EXPECT_EQ(state.internet_status(), (std::vector<V>{{"a", false}, {"a", true}}));
    // An update that changes nothing is still a write.
    state.handle_event(ev(P::InternetStatusChanged{"a", false}));
    EXPECT_EQ(state.versions().internet, before + 2);
}

// SystemSuspending sets the flag. Resume events and unrelated events leave it, and only the
// snapshot here clears it.
TEST(StateCells, SuspendedFlagIsClearedOnlyBySnapshots) {
    struct Step {
        api::Event event;
        bool suspended;
    };
    SharedState state;
    const Step steps[] = {
        {ev(P::SystemSuspending{}), true},      {ev(P::SystemResumed{}), true},
        {ev(P::VolumeChanged{1, false}), true}, {ev(snapshot(std::nullopt)), false},
        {ev(P::SystemResumed{}), false},
    };
    for (const auto& step : steps) {
        state.handle_event(step.event);
        EXPECT_EQ(state.is_suspended(), step.suspended);
    }
}

// Fields left out of the designated initializers are zero. A snapshot writes the session, internet
// and suspended cells but not volume, brightness, scale or display. Several event kinds write no
// cell at all.
TEST(StateCells, EachEventWritesOnlyItsCells) {
    const api::DisplayState display{api::DisplayMode::Mirror, "eDP-1", "HDMI-A-1"};
    struct Row {
        const char* name;
        api::Event event;
        CellVersions writes;
    };
    const Row rows[] = {
        {"state_changed",
         ev(snapshot(session_info(kA, api::SessionState::Running))),
         {.session = 1, .internet = 1, .suspended = 1}},
        {"session_started", ev(started(kA)), {.session = 1}},
        {"volume_changed", ev(P::VolumeChanged{1, false}), {.volume = 1}},
        {"brightness_changed", ev(P::BrightnessChanged{1, false}), {.brightness = 1}},
        {"hud_scale_changed", ev(P::HudScaleChanged{2.0}), {.scale = 1}},
        {"internet_status_changed", ev(P::InternetStatusChanged{"t", true}), {.internet = 1}},
        {"display_mode_changed", ev(P::DisplayModeChanged{display}), {.display = 1}},
        {"system_suspending", ev(P::SystemSuspending{}), {.suspended = 1}},
        {"policy_reloaded", ev(P::PolicyReloaded{3}), {}},
        {"entry_availability_changed",
         ev(P::EntryAvailabilityChanged{util::EntryId("e"), true}),
         {}},
        {"system_resumed", ev(P::SystemResumed{}), {}},
        {"shutdown", ev(P::Shutdown{}), {}},
        {"audit_entry", ev(P::AuditEntry{"launch", api::Json::object()}), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SharedState state;
        state.handle_event(row.event);
        EXPECT_EQ(state.versions(), row.writes);
    }
    // A display event stores the payload's display state exactly as given.
    SharedState state;
    state.handle_event(ev(P::DisplayModeChanged{display}));
    EXPECT_EQ(state.display_state(), display);
}

// A new state has no session, no volume or brightness record, scale 1.0, no internet targets, no
// suspension, no display state and all counters at zero.
TEST(StateCells, InitialValuesAndSharedHandles) {
    SharedState state;
    EXPECT_EQ(view_of(state.session_state()), View::NoSession);
    EXPECT_EQ(state.volume_info(), std::nullopt);
    EXPECT_EQ(state.brightness_info(), std::nullopt);
    EXPECT_EQ(state.scale_factor(), 1.0);
    EXPECT_TRUE(state.internet_status().empty());
    EXPECT_FALSE(state.is_suspended());
    EXPECT_EQ(state.display_state(), std::nullopt);
    EXPECT_EQ(state.versions(), CellVersions{});

    // A copy shares the cells, so a value set through it is visible through the original.
    SharedState copy = state;
    copy.set_display(api::DisplayState{api::DisplayMode::ExternalOnly, std::nullopt, "DP-2"});
    EXPECT_EQ(state.display_state()->mode, api::DisplayMode::ExternalOnly);
    // Seeds count as writes even when the value does not change.
    copy.set_display(*state.display_state());
    // Counts the write through the copy's first seed plus this one, even though this one stores an
    // equal value.
    EXPECT_EQ(state.versions().display, 2u);

    // The cells outlive the handle that created them.
    std::optional<SharedState> first{std::in_place};
    SharedState second = *first;
    first.reset();
    second.handle_event(ev(P::HudScaleChanged{2.0}));
    EXPECT_EQ(second.scale_factor(), 2.0);
}

// One thread writes while this one reads. The two volume records differ in every field, and their
// long backend strings make a copy torn between them more likely to show. Any value read must
// equal a or b.
TEST(StateCells, ReadersNeverSeeHalfWrittenValues) {
    SharedState state;
    const api::VolumeInfo a{10, false, true, std::string(64, 'a'), {50, 5, true, true}};
    const api::VolumeInfo b{90, true, false, std::string(300, 'b'), {std::nullopt, 1, false, true}};
    std::atomic<bool> done{false};
    // The lambda captures the state by value, so the writer works through its own handle on the
    // same cells.
    std::thread writer([&, state]() mutable {
        for (int i = 0; i < 20000; ++i) {
            state.set_volume(i % 2 ? a : b);
            // Targets are the strings "0" to "6", so the list never grows past seven entries.
            state.handle_event(ev(P::InternetStatusChanged{std::to_string(i % 7), i % 2 == 0}));
        }
        done = true;
    });
    std::size_t reads = 0;
    while (!done) {
        const auto v = state.volume_info();
        if (v) {
            ASSERT_TRUE(*v == a || *v == b);
        }
        ASSERT_LE(state.internet_status().size(), 7u);
        ++reads;
    }
    writer.join();
    // Confirms the reader ran at least once while the writer was active, so the checks above were
    // made.
    EXPECT_GT(reads, 0u);
}

} // namespace
