// The field table of every record, the tags of every union and enumeration, and the two
// envelope pieces with reading rules of their own (ResponseResult, and the date parsers).
#pragma once

#include "codec.hpp"

#include <quorvane/api/commands.hpp>
#include <quorvane/api/events.hpp>
#include <quorvane/api/types.hpp>

namespace quorvane::api::detail {

using std::string_view_literals::operator""sv;

// ---- unit enumerations ----------------------------------------------------------------------

template <> struct Enum<DisplayMode> {
    // to_value in model.cpp indexes this array by the enumerator's integer value, so position i
    // must hold the wire string for the enumerator whose value is i. Inserting a tag in the middle
    // would shift every later mode's output.
    static constexpr std::array tags{"single_internal"sv, "mirror"sv, "external_only"sv};
    // names runs position for position with tags. A new mode must be added to both arrays at the
    // same index, or the two lists describe different enumerators.
    static constexpr std::array names{"SingleInternal"sv, "Mirror"sv, "ExternalOnly"sv};
};
template <> struct Enum<WarningSeverity> {
    // Three severities, in the same order as names below. Each entry is the lower-case wire form
    // of the name at the same index.
    static constexpr std::array tags{"info"sv, "warn"sv, "critical"sv};
    static constexpr std::array names{"Info"sv, "Warn"sv, "Critical"sv};
};
template <> struct Enum<SessionState> {
    // Five session states. tags and names both hold five entries, paired by index: tags[3]
    // "expiring" goes with names[3] "Expiring".
    static constexpr std::array tags{"launching"sv, "running"sv, "warned"sv, "expiring"sv,
                                     "ended"sv};
    static constexpr std::array names{"Launching"sv, "Running"sv, "Warned"sv, "Expiring"sv,
                                      "Ended"sv};
};
// Seven entry kinds, paired by index with names. The CamelCase name "Vm" corresponds to the wire
// tag "vm".
template <> struct Enum<EntryKindTag> {
    static constexpr std::array tags{"process"sv, "snap"sv,  "steam"sv, "flatpak"sv,
                                     "vm"sv,      "media"sv, "custom"sv};
    static constexpr std::array names{"Process"sv, "Snap"sv,  "Steam"sv, "Flatpak"sv,
                                      "Vm"sv,      "Media"sv, "Custom"sv};
};
// Four device types, index-aligned with names below. This is the same pattern as every other
// enumeration in this header.
template <> struct Enum<InputDeviceType> {
    static constexpr std::array tags{"mouse"sv, "touch"sv, "keyboard"sv, "gamepad"sv};
    static constexpr std::array names{"Mouse"sv, "Touch"sv, "Keyboard"sv, "Gamepad"sv};
};
// Eleven error codes, and both arrays hold eleven entries. They must stay aligned: tags[9]
// "permission_denied" pairs with names[9] "PermissionDenied".
template <> struct Enum<ErrorCode> {
    static constexpr std::array tags{
        "invalid_request"sv, "method_not_found"sv,  "invalid_params"sv, "not_found"sv,
        "bad_request"sv,     "forbidden"sv,         "conflict"sv,       "unprocessable"sv,
        "internal"sv,        "permission_denied"sv, "rate_limited"sv};
    static constexpr std::array names{"InvalidRequest"sv,   "MethodNotFound"sv, "InvalidParams"sv,
                                      "NotFound"sv,         "BadRequest"sv,     "Forbidden"sv,
                                      "Conflict"sv,         "Unprocessable"sv,  "Internal"sv,
                                      "PermissionDenied"sv, "RateLimited"sv};
};

// ---- records --------------------------------------------------------------------------------

template <> struct Record<VolumeRestrictions> {
    using T = VolumeRestrictions;
    // The label follows the same "kind Name" form as the string that Custom<ResponseResult> passes
    // to read_object.
    static constexpr std::string_view name = "struct VolumeRestrictions";
    // Each field entry pairs a JSON key with a member pointer. In this table every key equals its
    // member's name, but the key is a separate literal, so renaming a member does not change the
    // wire key.
    static constexpr auto fields = std::make_tuple(
        field("max_volume", &T::max_volume), field("min_volume", &T::min_volume),
        field("allow_mute", &T::allow_mute), field("allow_change", &T::allow_change));
};
template <> struct Record<VolumeInfo> {
    using T = VolumeInfo;
    static constexpr std::string_view name = "struct VolumeInfo";
    // VolumeInfo::from_value reads an already-parsed Json through this five-entry table via
    // read_generic.
    static constexpr auto fields = std::make_tuple(
        field("percent", &T::percent), field("muted", &T::muted), field("available", &T::available),
        field("backend", &T::backend), field("restrictions", &T::restrictions));
};
template <> struct Record<BrightnessRestrictions> {
    using T = BrightnessRestrictions;
    static constexpr std::string_view name = "struct BrightnessRestrictions";
    // Every entry here uses plain field. Compare BrightnessInfo below, which mixes in
    // field_default.
    static constexpr auto fields = std::make_tuple(field("max_brightness", &T::max_brightness),
                                                   field("min_brightness", &T::min_brightness),
                                                   field("allow_change", &T::allow_change));
};
template <> struct Record<BrightnessInfo> {
    using T = BrightnessInfo;
    static constexpr std::string_view name = "struct BrightnessInfo";
    // BrightnessInfo::from_value reads through this table. auto_available and auto_enabled are the
    // only entries in this table declared with field_default; the first five use field.
    static constexpr auto fields =
        std::make_tuple(field("percent", &T::percent), field("available", &T::available),
                        field("backend", &T::backend), field("device", &T::device),
                        field("restrictions", &T::restrictions),
                        field_default("auto_available", &T::auto_available),
                        field_default("auto_enabled", &T::auto_enabled));
};
template <> struct Record<DisplayState> {
    using T = DisplayState;
    static constexpr std::string_view name = "struct DisplayState";
    // DisplayState::from_value reads these three keys from parsed Json.
    static constexpr auto fields = std::make_tuple(
        field("mode", &T::mode), field("primary", &T::primary), field("secondary", &T::secondary));
};
template <> struct Record<InternetStatusView> {
    using T = InternetStatusView;
    static constexpr std::string_view name = "struct InternetStatusView";
    // InternetStatusChanged further down uses the same two keys, "target" and "available".
    static constexpr auto fields =
        std::make_tuple(field("target", &T::target), field("available", &T::available));
};
template <> struct Record<TokenStatus> {
    using T = TokenStatus;
    static constexpr std::string_view name = "struct TokenStatus";
    // TokenStatus has five keys, all declared with plain field.
    static constexpr auto fields =
        std::make_tuple(field("balance", &T::balance), field("minimum", &T::minimum),
                        field("unlocked", &T::unlocked), field("max_balance", &T::max_balance),
                        field("carry_over", &T::carry_over));
};
template <> struct Record<EntryView> {
    using T = EntryView;
    static constexpr std::string_view name = "struct EntryView";
    // Nine keys. The last, "max_run_if_started_now", is spelled out in full exactly as the member
    // is named.
    static constexpr auto fields = std::make_tuple(
        field("entry_id", &T::entry_id), field("label", &T::label), field("icon_ref", &T::icon_ref),
        field("kind_tag", &T::kind_tag), field("enabled", &T::enabled), field("group", &T::group),
        field("reasons", &T::reasons), field("tokens", &T::tokens),
        field("max_run_if_started_now", &T::max_run_if_started_now));
};
template <> struct Record<SessionInfo> {
    using T = SessionInfo;
    static constexpr std::string_view name = "struct SessionInfo";
    // confirm_on_close is the only field_default entry here. SessionStarted below declares the
    // same key the same way.
    static constexpr auto fields = std::make_tuple(
        field("session_id", &T::session_id), field("entry_id", &T::entry_id),
        field("label", &T::label), field("state", &T::state), field("started_at", &T::started_at),
        field("deadline", &T::deadline), field("time_remaining", &T::time_remaining),
        field("warnings_issued", &T::warnings_issued),
        field_default("confirm_on_close", &T::confirm_on_close));
};
template <> struct Record<ServiceStateSnapshot> {
    using T = ServiceStateSnapshot;
    static constexpr std::string_view name = "struct ServiceStateSnapshot";
    // entries and internet_status are declared with field_default, while the first four keys use
    // field. ServiceStateSnapshot::from_value reads through this table, and StateChanged exposes a
    // snapshot of this type through Body.
    static constexpr auto fields = std::make_tuple(
        field("api_version", &T::api_version), field("policy_loaded", &T::policy_loaded),
        field("current_session", &T::current_session), field("entry_count", &T::entry_count),
        field_default("entries", &T::entries),
        field_default("internet_status", &T::internet_status));
};

// ReasonCode variants.
template <> struct Record<ReasonCode::OutsideTimeWindow> {
    using T = ReasonCode::OutsideTimeWindow;
    // Each of the twelve ReasonCode alternatives listed in Union<ReasonCode> has a Record of its
    // own in this block.
    static constexpr std::string_view name = "struct variant ReasonCode::OutsideTimeWindow";
    static constexpr auto fields =
        std::make_tuple(field("next_window_start", &T::next_window_start));
};
template <> struct Record<ReasonCode::QuotaExhausted> {
    using T = ReasonCode::QuotaExhausted;
    static constexpr std::string_view name = "struct variant ReasonCode::QuotaExhausted";
    // QuotaExhausted has two keys, "used" and "quota". TokensInsufficient below likewise pairs a
    // current value with a limit.
    static constexpr auto fields =
        std::make_tuple(field("used", &T::used), field("quota", &T::quota));
};
template <> struct Record<ReasonCode::CooldownActive> {
    using T = ReasonCode::CooldownActive;
    static constexpr std::string_view name = "struct variant ReasonCode::CooldownActive";
    static constexpr auto fields = std::make_tuple(field("available_at", &T::available_at));
};
template <> struct Record<ReasonCode::SessionActive> {
    using T = ReasonCode::SessionActive;
    static constexpr std::string_view name = "struct variant ReasonCode::SessionActive";
    // SessionActive reuses the key "entry_id" that EntryView and SessionInfo also use.
    static constexpr auto fields =
        std::make_tuple(field("entry_id", &T::entry_id), field("remaining", &T::remaining));
};
template <> struct Record<ReasonCode::UnsupportedKind> {
    using T = ReasonCode::UnsupportedKind;
    static constexpr std::string_view name = "struct variant ReasonCode::UnsupportedKind";
    static constexpr auto fields = std::make_tuple(field("kind", &T::kind));
};
template <> struct Record<ReasonCode::NotReady> {
    using T = ReasonCode::NotReady;
    static constexpr std::string_view name = "struct variant ReasonCode::NotReady";
    // NotReady and UnsupportedKind both carry a single key named "kind".
    static constexpr auto fields = std::make_tuple(field("kind", &T::kind));
};
template <> struct Record<ReasonCode::Disabled> {
    using T = ReasonCode::Disabled;
    static constexpr std::string_view name = "struct variant ReasonCode::Disabled";
    static constexpr auto fields = std::make_tuple(field("reason", &T::reason));
};
template <> struct Record<ReasonCode::InternetUnavailable> {
    using T = ReasonCode::InternetUnavailable;
    static constexpr std::string_view name = "struct variant ReasonCode::InternetUnavailable";
    static constexpr auto fields = std::make_tuple(field("check", &T::check));
};
template <> struct Record<ReasonCode::ManuallyDisabled> {
    using T = ReasonCode::ManuallyDisabled;
    static constexpr std::string_view name = "struct variant ReasonCode::ManuallyDisabled";
    static constexpr auto fields = std::make_tuple(field("until", &T::until));
};
template <> struct Record<ReasonCode::RequiredInputUnavailable> {
    using T = ReasonCode::RequiredInputUnavailable;
    static constexpr std::string_view name = "struct variant ReasonCode::RequiredInputUnavailable";
    // RequiredInputUnavailable has one key, "devices".
    static constexpr auto fields = std::make_tuple(field("devices", &T::devices));
};
template <> struct Record<ReasonCode::TokensInsufficient> {
    using T = ReasonCode::TokensInsufficient;
    static constexpr std::string_view name = "struct variant ReasonCode::TokensInsufficient";
    static constexpr auto fields =
        std::make_tuple(field("balance", &T::balance), field("required", &T::required));
};
template <> struct Record<ReasonCode::GroupRestricted> {
    using T = ReasonCode::GroupRestricted;
    static constexpr std::string_view name = "struct variant ReasonCode::GroupRestricted";
    // GroupRestricted has three keys. Its "reason" key is a member of this variant, separate from
    // the ReasonCode union itself.
    static constexpr auto fields = std::make_tuple(
        field("group", &T::group), field("label", &T::label), field("reason", &T::reason));
};
template <> struct Union<ReasonCode> {
    static constexpr std::string_view name = "internally tagged enum ReasonCode";
    // tag_key names the object key that carries the variant tag. It is "code" here, while
    // SessionEndReason and EventPayload use "type".
    static constexpr std::string_view tag_key = "code";
    // Twelve names, index-aligned with the twelve tags below: names[7] "InternetUnavailable" goes
    // with tags[7] "internet_unavailable". Adding a variant means appending to both arrays and
    // adding a Record above.
    static constexpr std::array names{"OutsideTimeWindow"sv,  "QuotaExhausted"sv,
                                      "CooldownActive"sv,     "SessionActive"sv,
                                      "UnsupportedKind"sv,    "NotReady"sv,
                                      "Disabled"sv,           "InternetUnavailable"sv,
                                      "ManuallyDisabled"sv,   "RequiredInputUnavailable"sv,
                                      "TokensInsufficient"sv, "GroupRestricted"sv};
    static constexpr std::array tags{"outside_time_window"sv,
                                     "quota_exhausted"sv,
                                     "cooldown_active"sv,
                                     "session_active"sv,
                                     "unsupported_kind"sv,
                                     "not_ready"sv,
                                     "disabled"sv,
                                     "internet_unavailable"sv,
                                     "manually_disabled"sv,
                                     "required_input_unavailable"sv,
                                     "tokens_insufficient"sv,
                                     "group_restricted"sv};
};

// SessionEndReason variants.
template <> struct Record<SessionEndReason::ProcessExited> {
    using T = SessionEndReason::ProcessExited;
    static constexpr std::string_view name = "struct variant SessionEndReason::ProcessExited";
    // Of the seven SessionEndReason alternatives, only ProcessExited and LaunchFailed get a Record
    // in this header. The other five have no field table here.
    static constexpr auto fields = std::make_tuple(field("exit_code", &T::exit_code));
};
template <> struct Record<SessionEndReason::LaunchFailed> {
    using T = SessionEndReason::LaunchFailed;
    static constexpr std::string_view name = "struct variant SessionEndReason::LaunchFailed";
    static constexpr auto fields = std::make_tuple(field("error", &T::error));
};
template <> struct Union<SessionEndReason> {
    static constexpr std::string_view name = "internally tagged enum SessionEndReason";
    // The tag key is "type", the same key EventPayload uses.
    static constexpr std::string_view tag_key = "type";
    // Seven names paired by index with the seven tags below, for example names[4] "PolicyStop"
    // with tags[4] "policy_stop".
    static constexpr std::array names{"Expired"sv,       "UserStop"sv,   "AdminStop"sv,
                                      "ProcessExited"sv, "PolicyStop"sv, "ServiceShutdown"sv,
                                      "LaunchFailed"sv};
    static constexpr std::array tags{"expired"sv,        "user_stop"sv,   "admin_stop"sv,
                                     "process_exited"sv, "policy_stop"sv, "service_shutdown"sv,
                                     "launch_failed"sv};
};

// EventPayload variants.
template <> struct Body<EventPayload::StateChanged> {
    // StateChanged gets a Body specialization instead of a Record. get hands back a reference to
    // the snapshot member, so this variant has no field table of its own in this block.
    static ServiceStateSnapshot& get(EventPayload::StateChanged& v) { return v.snapshot; }
};
template <> struct Record<EventPayload::SessionStarted> {
    using T = EventPayload::SessionStarted;
    static constexpr std::string_view name = "struct variant EventPayload::SessionStarted";
    // confirm_on_close uses field_default here, matching the same key in SessionInfo.
    static constexpr auto fields =
        std::make_tuple(field("session_id", &T::session_id), field("entry_id", &T::entry_id),
                        field("label", &T::label), field("deadline", &T::deadline),
                        field_default("confirm_on_close", &T::confirm_on_close));
};
template <> struct Record<EventPayload::WarningIssued> {
    using T = EventPayload::WarningIssued;
    static constexpr std::string_view name = "struct variant EventPayload::WarningIssued";
    // WarningIssued has five keys, all declared with plain field.
    static constexpr auto fields = std::make_tuple(
        field("session_id", &T::session_id), field("threshold_seconds", &T::threshold_seconds),
        field("time_remaining", &T::time_remaining), field("severity", &T::severity),
        field("message", &T::message));
};
template <> struct Record<EventPayload::SessionExpiring> {
    using T = EventPayload::SessionExpiring;
    static constexpr std::string_view name = "struct variant EventPayload::SessionExpiring";
    static constexpr auto fields = std::make_tuple(field("session_id", &T::session_id));
};
template <> struct Record<EventPayload::SessionEnded> {
    using T = EventPayload::SessionEnded;
    static constexpr std::string_view name = "struct variant EventPayload::SessionEnded";
    // "reason" here is a SessionEndReason member of this variant, which carries its own tag under
    // "type".
    static constexpr auto fields =
        std::make_tuple(field("session_id", &T::session_id), field("entry_id", &T::entry_id),
                        field("reason", &T::reason), field("duration", &T::duration));
};
template <> struct Record<EventPayload::PolicyReloaded> {
    using T = EventPayload::PolicyReloaded;
    static constexpr std::string_view name = "struct variant EventPayload::PolicyReloaded";
    static constexpr auto fields = std::make_tuple(field("entry_count", &T::entry_count));
};
template <> struct Record<EventPayload::EntryAvailabilityChanged> {
    using T = EventPayload::EntryAvailabilityChanged;
    static constexpr std::string_view name =
        "struct variant EventPayload::EntryAvailabilityChanged";
    static constexpr auto fields =
        std::make_tuple(field("entry_id", &T::entry_id), field("enabled", &T::enabled));
};
template <> struct Record<EventPayload::VolumeChanged> {
    using T = EventPayload::VolumeChanged;
    static constexpr std::string_view name = "struct variant EventPayload::VolumeChanged";
    static constexpr auto fields =
        std::make_tuple(field("percent", &T::percent), field("muted", &T::muted));
};
template <> struct Record<EventPayload::BrightnessChanged> {
    using T = EventPayload::BrightnessChanged;
    static constexpr std::string_view name = "struct variant EventPayload::BrightnessChanged";
    static constexpr auto fields =
        std::make_tuple(field("percent", &T::percent), field("auto_enabled", &T::auto_enabled));
};
template <> struct Record<EventPayload::HudScaleChanged> {
    using T = EventPayload::HudScaleChanged;
    static constexpr std::string_view name = "struct variant EventPayload::HudScaleChanged";
    // The single key "factor" is read as a field of this variant. By contrast,
    // hud_scale_from_value in model.cpp reads a bare double from parsed Json.
    static constexpr auto fields = std::make_tuple(field("factor", &T::factor));
};
template <> struct Record<EventPayload::InternetStatusChanged> {
    using T = EventPayload::InternetStatusChanged;
    static constexpr std::string_view name = "struct variant EventPayload::InternetStatusChanged";
    static constexpr auto fields =
        std::make_tuple(field("target", &T::target), field("available", &T::available));
};
template <> struct Record<EventPayload::DisplayModeChanged> {
    using T = EventPayload::DisplayModeChanged;
    static constexpr std::string_view name = "struct variant EventPayload::DisplayModeChanged";
    // DisplayModeChanged has one key, "state".
    static constexpr auto fields = std::make_tuple(field("state", &T::state));
};
template <> struct Record<EventPayload::AuditEntry> {
    using T = EventPayload::AuditEntry;
    static constexpr std::string_view name = "struct variant EventPayload::AuditEntry";
    static constexpr auto fields =
        std::make_tuple(field("event_type", &T::event_type), field("details", &T::details));
};
template <> struct Union<EventPayload> {
    static constexpr std::string_view name = "internally tagged enum EventPayload";
    // Events use "type" as the tag key, like SessionEndReason, while ReasonCode uses "code".
    static constexpr std::string_view tag_key = "type";
    // Sixteen names paired by index with the sixteen tags below. Twelve of them have a Record in
    // this block and StateChanged has a Body; SystemSuspending, SystemResumed and Shutdown have
    // neither.
    static constexpr std::array names{"StateChanged"sv,
                                      "SessionStarted"sv,
                                      "WarningIssued"sv,
                                      "SessionExpiring"sv,
                                      "SessionEnded"sv,
                                      "PolicyReloaded"sv,
                                      "EntryAvailabilityChanged"sv,
                                      "VolumeChanged"sv,
                                      "BrightnessChanged"sv,
                                      "HudScaleChanged"sv,
                                      "InternetStatusChanged"sv,
                                      "DisplayModeChanged"sv,
                                      "SystemSuspending"sv,
                                      "SystemResumed"sv,
                                      "Shutdown"sv,
                                      "AuditEntry"sv};
    // tags[i] must stay the wire form of names[i]: tags[9] "hud_scale_changed" goes with names[9]
    // "HudScaleChanged". Reordering only one array would map tags to the wrong alternatives.
    static constexpr std::array tags{"state_changed"sv,
                                     "session_started"sv,
                                     "warning_issued"sv,
                                     "session_expiring"sv,
                                     "session_ended"sv,
                                     "policy_reloaded"sv,
                                     "entry_availability_changed"sv,
                                     "volume_changed"sv,
                                     "brightness_changed"sv,
                                     "hud_scale_changed"sv,
                                     "internet_status_changed"sv,
                                     "display_mode_changed"sv,
                                     "system_suspending"sv,
                                     "system_resumed"sv,
                                     "shutdown"sv,
                                     "audit_entry"sv};
};

template <> struct Record<Event> {
    using T = Event;
    static constexpr std::string_view name = "struct Event";
    // Event::from_json reads these three keys via read_text. Event::create fills api_version with
    // 1 and timestamp with util::now(), so only the payload comes from its caller.
    static constexpr auto fields =
        std::make_tuple(field("api_version", &T::api_version), field("timestamp", &T::timestamp),
                        field("payload", &T::payload));
};

// ---- envelope -------------------------------------------------------------------------------

template <> struct Record<ErrorInfo> {
    using T = ErrorInfo;
    static constexpr std::string_view name = "struct ErrorInfo";
    // Custom<ResponseResult> reads this table for the value under the "err" key.
    static constexpr auto fields =
        std::make_tuple(field("code", &T::code), field("message", &T::message));
};

// {"ok": any} or {"err": ErrorInfo}: exactly one key.
template <> struct Custom<ResponseResult> {
    // The flag marks that this type is read by the read function below; there is no fields tuple
    // in this specialization.
    static constexpr bool custom = true;
    // The key counter enforces that exactly one key is present. {"ok": 5} sets Ok and returns
    // true, {} fails after read_object because keys stays 0, and {"ok": 1, "err": {}} fails as
    // soon as the second key arrives.
    template <class Src> static bool read(Src& src, ResponseResult& out) {
        std::size_t keys = 0;
        if (!src.read_object("externally tagged enum ResponseResult", [&](std::string_view key) {
                // The count is checked before the key is examined, so a second value is never
                // parsed and out keeps the first alternative it was given.
                if (++keys > 1) {
                    return src.fail("invalid length: expected map with a single key");
                }
                if (key == "ok") {
                    // emplace switches out.value to a fresh Ok before reading. read_any then takes
                    // whatever JSON value follows, with no field table.
                    auto& ok = out.value.emplace<ResponseResult::Ok>();
                    return src.read_any(ok.value);
                }
                if (key == "err") {
                    // The error body goes through read_value, and so through Record<ErrorInfo>,
                    // which reads its "code" and "message" keys.
                    auto& err = out.value.emplace<ResponseResult::Err>();
                    return read_value(src, err.error);
                }
                // Any other key fails, and the message quotes it: a key "Ok" gives "unknown
                // variant `Ok`, expected `ok` or `err`".
                return src.fail(fmt::format("unknown variant `{}`, expected `ok` or `err`", key));
            })) {
            // A failure raised inside the callback or by read_object ends the read with false, and
            // src holds the error for the caller.
            return false;
        }
        // This covers an empty object. The callback never ran, so neither alternative was
        // emplaced, and this check reports the same length error a second key would.
        if (keys == 0) {
            return src.fail("invalid length: expected map with a single key");
        }
        return true;
    }
};

template <> struct Record<Response> {
    using T = Response;
    static constexpr std::string_view name = "struct Response";
    // "result" is read by Custom<ResponseResult> above. Response::from_json goes through
    // read_text, which also requires src.finish() to succeed after the object is read.
    static constexpr auto fields =
        std::make_tuple(field("request_id", &T::request_id), field("api_version", &T::api_version),
                        field("result", &T::result));
};

} // namespace quorvane::api::detail
