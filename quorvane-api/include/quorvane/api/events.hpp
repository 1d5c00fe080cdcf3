// Events pushed by the daemon after a subscription.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <quorvane/api/types.hpp>
#include <quorvane/util/ids.hpp>
#include <quorvane/util/time.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace quorvane::api {

// What happened. Tag key "type"; the variant's fields stand beside the tag.
struct EventPayload {
    // In an event line, the snapshot's own keys (api_version, policy_loaded, entries, ...) sit
    // directly beside the type tag rather than under a nested key. Here the snapshot is held
    // whole.
    struct StateChanged {
        ServiceStateSnapshot snapshot;
        bool operator==(const StateChanged&) const = default;
    };
    struct SessionStarted {
        util::SessionId session_id;
        util::EntryId entry_id;
        std::string label;
        std::optional<util::DateTime> deadline;
        // Starts as true, unlike the other flags in this payload, which start as false.
        bool confirm_on_close = true;
        bool operator==(const SessionStarted&) const = default;
    };
    struct WarningIssued {
        util::SessionId session_id;
        std::uint64_t threshold_seconds = 0;
        Duration time_remaining;
        WarningSeverity severity = WarningSeverity::Info;
        std::optional<std::string> message;
        bool operator==(const WarningIssued&) const = default;
    };
    struct SessionExpiring {
        util::SessionId session_id;
        bool operator==(const SessionExpiring&) const = default;
    };
    struct SessionEnded {
        util::SessionId session_id;
        util::EntryId entry_id;
        SessionEndReason reason;
        Duration duration;
        bool operator==(const SessionEnded&) const = default;
    };
    struct PolicyReloaded {
        std::uint64_t entry_count = 0;
        bool operator==(const PolicyReloaded&) const = default;
    };
    struct EntryAvailabilityChanged {
        util::EntryId entry_id;
        bool enabled = false;
        bool operator==(const EntryAvailabilityChanged&) const = default;
    };
    struct VolumeChanged {
        // A u8, so reading rejects any number above 255, because read_value uses the member type's
        // maximum as its limit.
        std::uint8_t percent = 0;
        bool muted = false;
        bool operator==(const VolumeChanged&) const = default;
    };
    struct BrightnessChanged {
        // Same u8 limit as VolumeChanged: 0 to 255 reads, 256 fails.
        std::uint8_t percent = 0;
        bool auto_enabled = false;
        bool operator==(const BrightnessChanged&) const = default;
    };
    struct HudScaleChanged {
        // Any JSON number is read into this double through read_value's f64 rule. The initial
        // value is 1.0, not zero.
        double factor = 1.0;
        bool operator==(const HudScaleChanged&) const = default;
    };
    struct InternetStatusChanged {
        std::string target;
        bool available = false;
        bool operator==(const InternetStatusChanged&) const = default;
    };
    struct DisplayModeChanged {
        DisplayState state;
        bool operator==(const DisplayModeChanged&) const = default;
    };
    // Empty alternatives like this one carry only their tag. The union reader skips the value of
    // any other key that stands beside the tag.
    struct SystemSuspending {
        bool operator==(const SystemSuspending&) const = default;
    };
    struct SystemResumed {
        bool operator==(const SystemResumed&) const = default;
    };
    struct Shutdown {
        bool operator==(const Shutdown&) const = default;
    };
    // details keeps any JSON value exactly as it was read (read_value's Json rule), with no checks
    // on its shape.
    struct AuditEntry {
        std::string event_type;
        Json details;
        bool operator==(const AuditEntry&) const = default;
    };

    // Alternatives must stay in the same order as the union's tag table. The reader turns the
    // position of the matched tag directly into the variant index, so reordering either one
    // changes which tag reads as which alternative.
    std::variant<StateChanged, SessionStarted, WarningIssued, SessionExpiring, SessionEnded,
                 PolicyReloaded, EntryAvailabilityChanged, VolumeChanged, BrightnessChanged,
                 HudScaleChanged, InternetStatusChanged, DisplayModeChanged, SystemSuspending,
                 SystemResumed, Shutdown, AuditEntry>
        value;

    // Defaulted equality compares the active alternative first. Events of different kinds are
    // never equal, and events of the same kind compare field by field.
    bool operator==(const EventPayload&) const = default;
};

// One whole event line: the envelope version, the time stamp, and the tagged payload beside them.
struct Event {
    std::uint32_t api_version = 1;
    util::DateTime timestamp;
    EventPayload payload;

    // Reads one event line (without its line ending).
    static std::expected<Event, ReadError> from_json(std::string_view text);
    // api_version 1, timestamp now().
    static Event create(EventPayload payload);
    // Event { api_version: 1, timestamp: ..., payload: VolumeChanged { percent: 40, muted: false }
    // }
    std::string to_debug_string() const;

    // Compares timestamp too, so two events with the same payload but different times are unequal.
    bool operator==(const Event&) const = default;
};

std::string to_debug_string(const EventPayload& value);

} // namespace quorvane::api
