// Test support: daemon messages as JSON, built the way quorvaned writes them.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing::wire {

using Json = nlohmann::json;

inline constexpr const char* kSessionId = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
inline constexpr const char* kOtherSessionId = "00000000-0000-4000-8000-000000000001";

// RFC 3339 text for now + seconds (UTC, whole milliseconds).
std::string time_from_now(double seconds);

// One event line, without its newline: {"api_version":1,"timestamp":...,"payload":payload}, with
// the payload's "type" first as the daemon writes it. The timestamp is now unless given; a fixed
// one makes the same payload give the same line.
std::string event(const Json& payload, const std::string& timestamp = time_from_now(0));

Json session_started(const std::string& label, std::optional<double> deadline_in_seconds,
                     bool confirm_on_close, const std::string& session_id = kSessionId);
Json warning_issued(std::uint64_t remaining_secs, const std::string& severity,
                    std::optional<std::string> message, const std::string& session_id = kSessionId);
Json session_expiring(const std::string& session_id = kSessionId);
Json session_ended(const std::string& session_id = kSessionId);
Json volume_changed(int percent, bool muted);
Json brightness_changed(int percent, bool auto_enabled);
Json hud_scale_changed(double factor);
Json internet_status_changed(const std::string& target, bool available);
Json display_mode_changed(const Json& display_state);
Json system_suspending();
Json system_resumed();
Json shutdown();
// "state_changed" around snapshot().
Json state_changed(const Json& snapshot);

// Records as the daemon's replies carry them.
Json snapshot(std::optional<Json> current_session = std::nullopt,
              const std::vector<std::pair<std::string, bool>>& internet = {});
Json session_info(const std::string& label, std::optional<double> deadline_in_seconds,
                  bool confirm_on_close, const std::string& session_id = kSessionId);
Json volume_info(int percent, bool muted, std::optional<int> min = std::nullopt,
                 std::optional<int> max = std::nullopt, bool allow_mute = true,
                 bool allow_change = true);
Json brightness_info(int percent, bool available, bool auto_available, bool auto_enabled,
                     std::optional<int> min = std::nullopt, std::optional<int> max = std::nullopt,
                     bool allow_change = true);
Json display_state(const std::string& mode, std::optional<std::string> primary,
                   std::optional<std::string> secondary);

} // namespace quorvane::testing::wire
