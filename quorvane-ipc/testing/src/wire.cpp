/*
 * Builds the JSON the daemon puts on the wire, for use by the testing code: one builder per event
 * payload, reply values for the state queries, and the envelope line for an event. Each payload
 * builder returns an object whose "type" tag names the event. event() wraps a payload in the
 * envelope and fixes the key order, so the line matches the daemon's own bytes. Timestamps come
 * from time_from_now, which counts from the current system clock and formats in UTC to the
 * millisecond, so builders that take a deadline give a different string on each call.
 */
#include "quorvane/testing/wire.hpp"

#include <chrono>
#include <fmt/chrono.h>
#include <fmt/format.h>

namespace quorvane::testing::wire {

// Builds an RFC 3339 UTC time stamp with exactly three fractional digits. The offset is truncated
// to whole milliseconds, so 1.5 s adds 1500 ms and 0.0004 s adds nothing.
std::string time_from_now(double seconds) {
    using namespace std::chrono;
    // Truncating now to milliseconds first leaves a remainder below that ends in whole
    // milliseconds.
    auto t = time_point_cast<milliseconds>(system_clock::now()) +
             milliseconds(static_cast<long long>(seconds * 1000.0));
    // floor rather than a truncating cast keeps the remainder within 0 to 999. With t at 12.345 s,
    // whole is 12 s and the text ends in "12.345Z". A negative offset, as session_info passes,
    // works the same way.
    auto whole = floor<std::chrono::seconds>(t);
    // fmt formats a time point in the local zone; the broken-down UTC time is what "Z" promises.
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", fmt::gmtime(system_clock::to_time_t(whole)),
                       (t - whole).count());
}

// Returns one compact line with no trailing newline. The envelope keys come in the order
// api_version, timestamp, payload.
std::string event(const Json& payload, const std::string& timestamp) {
    // Keys in the daemon's order: the envelope's as declared, the payload's tag first.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    // The tag goes in first, so it leads the payload. When the loop below reaches "type" again,
    // ordered_json overwrites it in place and does not move it.
    if (auto tag = payload.find("type"); tag != payload.end()) {
        body["type"] = *tag;
    }
    // The remaining keys follow in the order in which the Json payload yields them.
    for (const auto& [key, value] : payload.items()) {
        body[key] = value;
    }
    nlohmann::ordered_json e = {{"api_version", 1}, {"timestamp", timestamp}, {"payload", body}};
    return e.dump();
}

Json session_started(const std::string& label, std::optional<double> deadline_in_seconds,
                     bool confirm_on_close, const std::string& session_id) {
    // entry_id is fixed, so every session these builders describe belongs to the same entry.
    Json p = {{"type", "session_started"},
              {"session_id", session_id},
              {"entry_id", "chess"},
              {"label", label},
              {"confirm_on_close", confirm_on_close}};
    // Without a deadline the key is left out entirely rather than set to null.
    if (deadline_in_seconds) {
        p["deadline"] = time_from_now(*deadline_in_seconds);
    }
    return p;
}

Json warning_issued(std::uint64_t remaining_secs, const std::string& severity,
                    std::optional<std::string> message, const std::string& session_id) {
    // Both threshold_seconds and time_remaining come from remaining_secs, with time_remaining
    // given as a secs/nanos pair with zero nanos.
    Json p = {{"type", "warning_issued"},
              {"session_id", session_id},
              {"threshold_seconds", remaining_secs},
              {"time_remaining", {{"secs", remaining_secs}, {"nanos", 0}}},
              {"severity", severity}};
    if (message) {
        p["message"] = *message;
    }
    return p;
}

Json session_expiring(const std::string& session_id) {
    return {{"type", "session_expiring"}, {"session_id", session_id}};
}

Json session_ended(const std::string& session_id) {
    // The reason is always "expired" and the duration always 60 s, whatever session_id is passed.
    return {{"type", "session_ended"},
            {"session_id", session_id},
            {"entry_id", "chess"},
            {"reason", {{"type", "expired"}}},
            {"duration", {{"secs", 60}, {"nanos", 0}}}};
}

Json volume_changed(int percent, bool muted) {
    return {{"type", "volume_changed"}, {"percent", percent}, {"muted", muted}};
}

Json brightness_changed(int percent, bool auto_enabled) {
    return {{"type", "brightness_changed"}, {"percent", percent}, {"auto_enabled", auto_enabled}};
}

Json hud_scale_changed(double factor) {
    return {{"type", "hud_scale_changed"}, {"factor", factor}};
}

Json internet_status_changed(const std::string& target, bool available) {
    return {{"type", "internet_status_changed"}, {"target", target}, {"available", available}};
}

Json display_mode_changed(const Json& display_state) {
    return {{"type", "display_mode_changed"}, {"state", display_state}};
}

Json system_suspending() {
    return {{"type", "system_suspending"}};
}

Json system_resumed() {
    return {{"type", "system_resumed"}};
}

Json shutdown() {
    return {{"type", "shutdown"}};
}

Json state_changed(const Json& snapshot) {
    // Copies the snapshot and adds the tag. A "type" key already in the snapshot would be
    // overwritten.
    Json p = snapshot;
    p["type"] = "state_changed";
    return p;
}

Json snapshot(std::optional<Json> current_session,
              const std::vector<std::pair<std::string, bool>>& internet) {
    // Each (target, available) pair becomes one object. An empty vector gives an empty array, not
    // null.
    Json list = Json::array();
    for (const auto& [target, available] : internet) {
        list.push_back({{"target", target}, {"available", available}});
    }
    // entry_count is 0 and entries is empty, so a snapshot always reports a loaded policy with no
    // entries. A missing current_session becomes null.
    Json s = {{"api_version", 1},
              {"policy_loaded", true},
              {"current_session", current_session ? *current_session : Json(nullptr)},
              {"entry_count", 0},
              {"entries", Json::array()},
              {"internet_status", list}};
    return s;
}

Json session_info(const std::string& label, std::optional<double> deadline_in_seconds,
                  bool confirm_on_close, const std::string& session_id) {
    // started_at lies 5 s in the past. deadline and time_remaining stay null unless a deadline is
    // given.
    Json s = {{"session_id", session_id},
              {"entry_id", "chess"},
              {"label", label},
              {"state", "running"},
              {"started_at", time_from_now(-5)},
              {"deadline", nullptr},
              {"time_remaining", nullptr},
              {"warnings_issued", Json::array()},
              {"confirm_on_close", confirm_on_close}};
    if (deadline_in_seconds) {
        s["deadline"] = time_from_now(*deadline_in_seconds);
        // The cast truncates, so a deadline of 90.7 s reports time_remaining of 90 secs and 0
        // nanos, while the deadline text keeps the 700 ms.
        auto secs = static_cast<std::uint64_t>(*deadline_in_seconds);
        s["time_remaining"] = {{"secs", secs}, {"nanos", 0}};
    }
    return s;
}

namespace {
// Turns an absent limit into JSON null, the way the restrictions objects spell "no limit".
Json opt(std::optional<int> v) {
    return v ? Json(*v) : Json(nullptr);
}
} // namespace

Json volume_info(int percent, bool muted, std::optional<int> min, std::optional<int> max,
                 bool allow_mute, bool allow_change) {
    // Only the max and min limits can be null. available is always true and the backend is fixed.
    return {{"percent", percent},
            {"muted", muted},
            {"available", true},
            {"backend", "pipewire"},
            {"restrictions",
             {{"max_volume", opt(max)},
              {"min_volume", opt(min)},
              {"allow_mute", allow_mute},
              {"allow_change", allow_change}}}};
}

Json brightness_info(int percent, bool available, bool auto_available, bool auto_enabled,
                     std::optional<int> min, std::optional<int> max, bool allow_change) {
    // Unlike volume_info, brightness availability is a parameter here, and the auto-brightness
    // flags sit beside restrictions rather than inside it.
    return {{"percent", percent},
            {"available", available},
            {"backend", "sysfs"},
            {"device", "intel_backlight"},
            {"restrictions",
             {{"max_brightness", opt(max)},
              {"min_brightness", opt(min)},
              {"allow_change", allow_change}}},
            {"auto_available", auto_available},
            {"auto_enabled", auto_enabled}};
}

Json display_state(const std::string& mode, std::optional<std::string> primary,
                   std::optional<std::string> secondary) {
    // An absent output name is written as null, so both keys are always present.
    return {{"mode", mode},
            {"primary", primary ? Json(*primary) : Json(nullptr)},
            {"secondary", secondary ? Json(*secondary) : Json(nullptr)}};
}

} // namespace quorvane::testing::wire
