// The current time, held in the local time zone, and the clock texts shown on the bar.
#pragma once

#include <chrono>
#include <string>

namespace quorvane::util {

// An instant together with the local zone's UTC offset at that instant.
struct DateTime {
    std::chrono::sys_time<std::chrono::nanoseconds> instant{};
    std::chrono::seconds offset{0};

    // The instant held in the local zone (TZ and the zone files, through the C library).
    static DateTime from_instant(std::chrono::sys_time<std::chrono::nanoseconds> instant);

    // Wall-clock time in the held offset.
    std::chrono::local_time<std::chrono::nanoseconds> local() const {
        return std::chrono::local_time<std::chrono::nanoseconds>{instant.time_since_epoch() +
                                                                 offset};
    }

    bool operator==(const DateTime&) const = default;
};

// The current local date-time.
DateTime now();

// "%l:%M %p" with "AM"/"PM" whatever the locale: always 8 characters, e.g. " 9:05 PM".
std::string format_clock_time(const DateTime& time);

// "%Y-%m-%d %l:%M:%S %p", e.g. "2026-03-01  9:05:07 AM".
std::string format_datetime_full(const DateTime& time);

// RFC 3339 with nanoseconds and the held offset, e.g. "2026-03-01T09:05:07.000000001+01:00".
std::string format_rfc3339(const DateTime& time);

} // namespace quorvane::util
