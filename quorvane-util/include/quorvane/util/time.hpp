// The current time, held in the local time zone, and the clock texts shown on the bar.
#pragma once

#include <chrono>
#include <compare>
#include <string>

namespace quorvane::util {

// A point on the UTC time line to the nanosecond: the whole second that holds it, counted from
// 1970-01-01T00:00:00Z (negative before it), and the nanoseconds into that second. 64-bit
// seconds hold every instant that a date-time text can name (years 0000 to 9999, whatever its
// offset) with room to spare; 64-bit nanoseconds alone would only reach from 1677 to 2262.
struct Instant {
    std::chrono::sys_seconds second{};
    std::chrono::nanoseconds subsecond{0}; // 0 to 999'999'999 ns

    // Any time point of the system clock.
    static Instant from(std::chrono::sys_time<std::chrono::nanoseconds> time);

    // Earlier instants compare less.
    friend auto operator<=>(const Instant&, const Instant&) = default;
};

// Whole seconds from `from` to `to`, truncated toward zero (negative when `to` is earlier).
// Exact for any two instants of years 0000 to 9999; saturates at the limits of 64 bits.
std::chrono::seconds whole_seconds_between(const Instant& from, const Instant& to);

// An instant together with the local zone's UTC offset at that instant.
struct DateTime {
    Instant instant{};
    std::chrono::seconds offset{0};

    // The instant held in the local zone (TZ and the zone files, through the C library, which
    // answers for every year from before 0000 to past 9999: before a zone's first transition
    // its earliest offset, after its last one the zone's standing rule). An instant that the C
    // library cannot place is held with offset 0.
    static DateTime from_instant(Instant instant);

    bool operator==(const DateTime&) const = default;
};

// The current local date-time.
DateTime now();

// The texts below show the wall-clock time in the held offset, for any instant.

// "%l:%M %p" with "AM"/"PM" whatever the locale: always 8 characters, e.g. " 9:05 PM".
std::string format_clock_time(const DateTime& time);

// "%Y-%m-%d %l:%M:%S %p", e.g. "2026-03-01  9:05:07 AM"; the year unpadded, as strftime's %Y.
std::string format_datetime_full(const DateTime& time);

// RFC 3339 with nanoseconds and the held offset, e.g. "2026-03-01T09:05:07.000000001+01:00".
// A local year outside 0000 to 9999 (an instant at the very ends, seen from a zone away from
// UTC) is written with its sign and at least four digits: "-0001", "10000".
std::string format_rfc3339(const DateTime& time);

} // namespace quorvane::util
