// The HUD's picture of the daemon, shared by the toolkit thread and the event thread.
//
// Seven single-value cells, each behind its own reader-writer lock with a version
// that every write advances. The event thread is the only writer (handle_event and
// the three direct seeds); the toolkit thread copies values out with the getters.
// No lock is ever held across two cells, and a lock is held only while a value is
// copied in or out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <quorvane/api/events.hpp>
#include <quorvane/api/types.hpp>
#include <quorvane/util/ids.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane::hud {

// The view of the current session that the bar renders. Not the daemon's own
// session state (api::SessionState); the two never mix.
struct SessionState {
    struct NoSession {
        bool operator==(const NoSession&) const = default;
    };
    struct Active {
        util::SessionId session_id;
        util::EntryId entry_id;
        std::string label;
        // `remaining` whole seconds were left at this instant.
        std::chrono::steady_clock::time_point since;
        // None for a session without a deadline.
        std::optional<std::uint64_t> remaining;
        bool confirm_on_close = true;
        bool operator==(const Active&) const = default;
    };
    struct Warned {
        util::SessionId session_id;
        util::EntryId entry_id;
        std::string label;
        std::chrono::steady_clock::time_point since;
        std::uint64_t remaining = 0;
        std::optional<std::string> message;
        api::WarningSeverity severity = api::WarningSeverity::Info;
        bool confirm_on_close = true;
        bool operator==(const Warned&) const = default;
    };
    struct Expiring {
        util::SessionId session_id;
        std::string reason; // always "Time expired"
        bool operator==(const Expiring&) const = default;
    };

    std::variant<NoSession, Active, Warned, Expiring> value;

    bool operator==(const SessionState&) const = default;
};

// How many times each cell has been written since the state was created.
struct CellVersions {
    std::uint64_t session = 0;
    std::uint64_t volume = 0;
    std::uint64_t brightness = 0;
    std::uint64_t scale = 0;
    std::uint64_t internet = 0;
    std::uint64_t suspended = 0;
    std::uint64_t display = 0;
    bool operator==(const CellVersions&) const = default;
};

// A handle to the seven cells. Copies are cheap and share the same cells, which
// live as long as any handle does.
class SharedState {
public:
    // The initial values: no session, no volume, no brightness, scale 1.0, an
    // empty connectivity list, not suspended, no display state.
    SharedState();

    // Applies one event's payload. Its api_version and timestamp are not read.
    void handle_event(const api::Event& event);

    SessionState session_state() const;
    std::optional<api::VolumeInfo> volume_info() const;
    std::optional<api::BrightnessInfo> brightness_info() const;
    double scale_factor() const;
    std::vector<api::InternetStatusView> internet_status() const;
    bool is_suspended() const;
    std::optional<api::DisplayState> display_state() const;

    // Direct replacement by the event loop's seeds.
    void set_volume(api::VolumeInfo info);
    void set_brightness(api::BrightnessInfo info);
    void set_display(api::DisplayState state);

    CellVersions versions() const;

    struct Cells;

private:
    std::shared_ptr<Cells> cells_;
};

// The first entry whose target equals `target` byte for byte gets `available`;
// without one, a new entry is appended at the end.
void update_internet_target(std::vector<api::InternetStatusView>& list, std::string_view target,
                            bool available);

} // namespace quorvane::hud
