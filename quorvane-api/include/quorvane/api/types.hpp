// Records and enumerations that the daemon sends in its replies and events.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <quorvane/util/ids.hpp>
#include <quorvane/util/time.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane::api {

using Json = nlohmann::json;

// Why a message could not be read. Text reading gives the 1-based line and column where
// reading stopped; reading a generic value gives 0 for both.
struct ReadError {
    // Human-readable text built where the failure happened, for example "missing field `secs`" or
    // "unknown variant `x`, expected one of ...".
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    // "<message> at line L column C", or the message alone without a position.
    std::string to_string() const;
    bool operator==(const ReadError&) const = default;
};

// A value-semantic owning box: copies copy the contents, comparison compares the contents.
// Used where a type contains itself.
template <class T> class Box {
public:
    // Default construction allocates a default T, so a fresh Box is never empty. read_value's Box
    // branch relies on this when it reads straight into *out.
    Box() : ptr_(std::make_unique<T>()) {}
    Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    // Copies copy the contents. A moved-from source has a null pointer and copies as null instead
    // of being dereferenced.
    Box(const Box& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    // Moving transfers the pointer and leaves the source null. Copy and == handle that null case,
    // but the dereference operators assume a non-null pointer.
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) {
            ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        }
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }

    // Two empty boxes are equal, and an empty box never equals a full one. Otherwise the contents
    // are compared with T's ==.
    friend bool operator==(const Box& a, const Box& b) {
        if (!a.ptr_ || !b.ptr_) {
            return a.ptr_ == b.ptr_;
        }
        return *a.ptr_ == *b.ptr_;
    }

private:
    std::unique_ptr<T> ptr_;
};

// A span of time on the wire: {"secs": u64, "nanos": u32}; after reading, nanos < 1e9.
struct Duration {
    // Whole seconds. Reading adds the whole seconds carried out of nanos to this value and fails
    // if the sum would exceed the u64 maximum.
    std::uint64_t secs = 0;
    // On the wire this may be any u32. For example, nanos 2500000000 reads as secs + 2 with nanos
    // 500000000.
    std::uint32_t nanos = 0;
    bool operator==(const Duration&) const = default;
};

// Enumerators must stay in the same order as their tag tables. read_enum casts the matched tag's
// position straight to the enum, so reordering either side changes which text reads as which
// enumerator.
enum class DisplayMode { SingleInternal, Mirror, ExternalOnly };
enum class WarningSeverity { Info, Warn, Critical };
// The daemon's lifecycle state of a session (the wire enumeration).
enum class SessionState { Launching, Running, Warned, Expiring, Ended };
// Same ordering rule as DisplayMode: the tag at position i reads as the enumerator whose
// underlying value is i.
enum class EntryKindTag { Process, Snap, Steam, Flatpak, Vm, Media, Custom };
enum class InputDeviceType { Mouse, Touch, Keyboard, Gamepad };

// The display mode as written in a request: the JSON string of its tag.
Json to_value(DisplayMode mode);

// Why a launchable entry cannot start now. Tag key "code".
struct ReasonCode {
    struct OutsideTimeWindow {
        std::optional<util::DateTime> next_window_start;
        bool operator==(const OutsideTimeWindow&) const = default;
    };
    struct QuotaExhausted {
        Duration used;
        Duration quota;
        bool operator==(const QuotaExhausted&) const = default;
    };
    struct CooldownActive {
        util::DateTime available_at;
        bool operator==(const CooldownActive&) const = default;
    };
    struct SessionActive {
        util::EntryId entry_id;
        std::optional<Duration> remaining;
        bool operator==(const SessionActive&) const = default;
    };
    struct UnsupportedKind {
        EntryKindTag kind = EntryKindTag::Process;
        bool operator==(const UnsupportedKind&) const = default;
    };
    struct NotReady {
        EntryKindTag kind = EntryKindTag::Process;
        bool operator==(const NotReady&) const = default;
    };
    struct Disabled {
        std::optional<std::string> reason;
        bool operator==(const Disabled&) const = default;
    };
    struct InternetUnavailable {
        std::optional<std::string> check;
        bool operator==(const InternetUnavailable&) const = default;
    };
    struct ManuallyDisabled {
        // Value-initialised, so a ManuallyDisabled that has not been read holds year, month and
        // day 0. A read takes YYYY-MM-DD text and only accepts a real calendar date.
        std::chrono::year_month_day until{};
        bool operator==(const ManuallyDisabled&) const = default;
    };
    struct RequiredInputUnavailable {
        // Read from a JSON array of device tags. read_value clears the vector first, so a read
        // replaces the contents instead of appending.
        std::vector<InputDeviceType> devices;
        bool operator==(const RequiredInputUnavailable&) const = default;
    };
    struct TokensInsufficient {
        Duration balance;
        Duration required;
        bool operator==(const TokensInsufficient&) const = default;
    };
    // A group restriction carries its own reason, which is another ReasonCode of any kind,
    // including a further group restriction.
    struct GroupRestricted {
        util::GroupId group;
        std::string label;
        // Box is needed because ReasonCode cannot hold itself directly through its variant.
        // read_value opens the box and reads the nested reason by the same union rules as the
        // outer one.
        Box<ReasonCode> reason;
        bool operator==(const GroupRestricted&) const = default;
    };

    // Alternative order must match Union<ReasonCode>'s tag table, because the tag's position
    // selects the index passed to emplace.
    std::variant<OutsideTimeWindow, QuotaExhausted, CooldownActive, SessionActive, UnsupportedKind,
                 NotReady, Disabled, InternetUnavailable, ManuallyDisabled,
                 RequiredInputUnavailable, TokensInsufficient, GroupRestricted>
        value;

    bool operator==(const ReasonCode&) const = default;
};

// Why a session ended. Tag key "type".
struct SessionEndReason {
    struct Expired {
        bool operator==(const Expired&) const = default;
    };
    struct UserStop {
        bool operator==(const UserStop&) const = default;
    };
    struct AdminStop {
        bool operator==(const AdminStop&) const = default;
    };
    struct ProcessExited {
        // A present exit code is read as an i32, so values outside the 32-bit signed range fail.
        std::optional<std::int32_t> exit_code;
        bool operator==(const ProcessExited&) const = default;
    };
    struct PolicyStop {
        bool operator==(const PolicyStop&) const = default;
    };
    struct ServiceShutdown {
        bool operator==(const ServiceShutdown&) const = default;
    };
    struct LaunchFailed {
        std::string error;
        bool operator==(const LaunchFailed&) const = default;
    };

    std::variant<Expired, UserStop, AdminStop, ProcessExited, PolicyStop, ServiceShutdown,
                 LaunchFailed>
        value;

    bool operator==(const SessionEndReason&) const = default;
};

struct VolumeRestrictions {
    // Like every u8 here, a present value above 255 fails to read.
    std::optional<std::uint8_t> max_volume;
    std::optional<std::uint8_t> min_volume;
    bool allow_mute = false;
    bool allow_change = false;
    bool operator==(const VolumeRestrictions&) const = default;
};

// Readable from an already parsed generic value through from_value, as well as from inside text
// messages.
struct VolumeInfo {
    std::uint8_t percent = 0;
    bool muted = false;
    bool available = false;
    std::optional<std::string> backend;
    VolumeRestrictions restrictions;

    // Returns the first ReadError met and no partial record.
    static std::expected<VolumeInfo, ReadError> from_value(const Json& value);
    bool operator==(const VolumeInfo&) const = default;
};

struct BrightnessRestrictions {
    std::optional<std::uint8_t> max_brightness;
    std::optional<std::uint8_t> min_brightness;
    bool allow_change = false;
    bool operator==(const BrightnessRestrictions&) const = default;
};

struct BrightnessInfo {
    std::uint8_t percent = 0;
    bool available = false;
    std::optional<std::string> backend;
    std::optional<std::string> device;
    BrightnessRestrictions restrictions;
    bool auto_available = false;
    bool auto_enabled = false;

    static std::expected<BrightnessInfo, ReadError> from_value(const Json& value);
    bool operator==(const BrightnessInfo&) const = default;
};

struct DisplayState {
    DisplayMode mode = DisplayMode::SingleInternal;
    std::optional<std::string> primary;
    std::optional<std::string> secondary;

    static std::expected<DisplayState, ReadError> from_value(const Json& value);
    bool operator==(const DisplayState&) const = default;
};

struct InternetStatusView {
    std::string target;
    bool available = false;
    bool operator==(const InternetStatusView&) const = default;
};

struct TokenStatus {
    Duration balance;
    Duration minimum;
    bool unlocked = false;
    // The only optional Duration in this record. balance and minimum are plain Durations.
    std::optional<Duration> max_balance;
    bool carry_over = false;
    bool operator==(const TokenStatus&) const = default;
};

// One launchable entry in a snapshot. reasons may be empty, and each element is a tagged
// ReasonCode read in array order.
struct EntryView {
    util::EntryId entry_id;
    std::string label;
    std::optional<std::string> icon_ref;
    EntryKindTag kind_tag = EntryKindTag::Process;
    bool enabled = false;
    std::optional<util::GroupId> group;
    std::vector<ReasonCode> reasons;
    std::optional<TokenStatus> tokens;
    std::optional<Duration> max_run_if_started_now;
    bool operator==(const EntryView&) const = default;
};

struct SessionInfo {
    util::SessionId session_id;
    util::EntryId entry_id;
    std::string label;
    SessionState state = SessionState::Launching;
    util::DateTime started_at;
    std::optional<util::DateTime> deadline;
    std::optional<Duration> time_remaining;
    std::vector<std::uint64_t> warnings_issued;
    bool confirm_on_close = true;
    bool operator==(const SessionInfo&) const = default;
};

struct ServiceStateSnapshot {
    std::uint32_t api_version = 0;
    bool policy_loaded = false;
    std::optional<SessionInfo> current_session;
    std::uint64_t entry_count = 0;
    std::vector<EntryView> entries;
    std::vector<InternetStatusView> internet_status;

    // Reads a generic JSON value. Any failure is reported without a position.
    static std::expected<ServiceStateSnapshot, ReadError> from_value(const Json& value);
    bool operator==(const ServiceStateSnapshot&) const = default;
};

// The "ok" value of "get_hud_scale": any JSON number as a 64-bit float; nothing else.
std::expected<double, ReadError> hud_scale_from_value(const Json& value);

// Debug renderings: `Name { field: value, ... }`, variants by their names.
std::string to_debug_string(const Duration& value);
std::string to_debug_string(DisplayMode value);
std::string to_debug_string(WarningSeverity value);
std::string to_debug_string(SessionState value);
std::string to_debug_string(EntryKindTag value);
std::string to_debug_string(InputDeviceType value);
std::string to_debug_string(const ReasonCode& value);
std::string to_debug_string(const SessionEndReason& value);
std::string to_debug_string(const VolumeRestrictions& value);
std::string to_debug_string(const VolumeInfo& value);
std::string to_debug_string(const BrightnessRestrictions& value);
std::string to_debug_string(const BrightnessInfo& value);
std::string to_debug_string(const DisplayState& value);
std::string to_debug_string(const InternetStatusView& value);
std::string to_debug_string(const TokenStatus& value);
std::string to_debug_string(const EntryView& value);
std::string to_debug_string(const SessionInfo& value);
std::string to_debug_string(const ServiceStateSnapshot& value);

} // namespace quorvane::api
