#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvane::hud {

// One reading of the machine's batteries and mains adapters from the Linux power-supply
// class. Nothing is cached: every read() lists the directory and reads the files again.
struct BatteryStatus {
    std::uint8_t percent = 0; // charge of the battery entry accepted last, 0..100
    bool charging = false;    // that entry's status reads "charging" or "full" (any case)
    bool ac_online = false;   // the adapter entry read last reports itself online

    // Present exactly when at least one "BAT*" entry had a readable capacity and status.
    // Never fails: an unreadable directory gives none, a malformed file only drops its entry.
    static std::optional<BatteryStatus>
    read(const std::filesystem::path& dir = "/sys/class/power_supply");

    // The symbolic icon for this reading (charging first, then ac_online, then the
    // level in steps of 10 %). Returns a string literal.
    const char* icon_name() const;

    bool operator==(const BatteryStatus&) const = default;
};

} // namespace quorvane::hud
