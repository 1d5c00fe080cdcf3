/*
 * Converts instants, held as whole seconds since 1970 plus a nanosecond part, into local
 * wall-clock text. A DateTime pairs an Instant with a UTC offset in seconds: from_instant asks the
 * C library for the offset in force at that instant, and now does the same for the system clock.
 * Each formatter goes through wall_clock, which adds the held offset in local_seconds, clamped to
 * the calendar's range, and splits the result into date and time of day. Instant::from and
 * whole_seconds_between work on the raw 64-bit counts so that no step overflows.
 */
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fmt/format.h>
#include <limits>
#include <quorvane/util/time.hpp>
#include <utility>

namespace quorvane::util {

namespace {

using namespace std::chrono;

// Broken-down local time as wall_clock fills it; hour runs 0 to 23, and nanos is the instant's
// sub-second part, which the offset never changes.
struct WallClock {
    long long year;
    unsigned month;
    unsigned day;
    int hour;
    int minute;
    int second;
    long long nanos;
};

// The wall clock at `time` as seconds counted from 1970-01-01 00:00. Every instant that a
// date-time text or the clock gives is far inside the calendar's years -32767 to 32767; a
// hand-built value beyond them shows as the nearest end rather than overflow.
sys_seconds local_seconds(const DateTime& time) {
    constexpr std::int64_t first =
        sys_seconds{sys_days{year::min() / January / 1}}.time_since_epoch().count();
    constexpr std::int64_t last =
        sys_seconds{sys_days{year::max() / December / 31} + days{1}}.time_since_epoch().count() - 1;
    std::int64_t local = 0;
    // On overflow the true sum lies past the end the offset points to, so a positive offset takes
    // last and a negative one takes first; the largest second plus the largest offset prints as
    // 32767-12-31T23:59:59.
    if (__builtin_add_overflow(time.instant.second.time_since_epoch().count(), time.offset.count(),
                               &local)) {
        local = time.offset.count() < 0 ? first : last;
    }
    // The clamp also catches sums that fit in 64 bits but fall outside the calendar.
    return sys_seconds{seconds{std::clamp(local, first, last)}};
}

WallClock wall_clock(const DateTime& time) {
    const auto local = local_seconds(time);
    // Flooring keeps times before 1970 on the right day: -1 second floors to 1969-12-31, which
    // leaves 23:59:59 for hh_mm_ss.
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> hms{local - day};
    return WallClock{static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()),
                     static_cast<int>(hms.hours().count()),
                     static_cast<int>(hms.minutes().count()),
                     static_cast<int>(hms.seconds().count()),
                     time.instant.subsecond.count()};
}

// Maps 0 to 23 onto 1 to 12: both 0 and 12 give 12, and 13 gives 1.
int hour12(int hour) {
    const int h = hour % 12;
    return h == 0 ? 12 : h;
}

const char* am_pm(int hour) {
    return hour < 12 ? "AM" : "PM";
}

} // namespace

Instant Instant::from(sys_time<nanoseconds> time) {
    // Floor division on the count itself, so that no step leaves 64 bits.
    constexpr std::int64_t per_second = 1'000'000'000;
    const std::int64_t count = time.time_since_epoch().count();
    // Division truncates toward zero, so a negative count needs a borrow: -1 ns first gives 0 s
    // and -1 ns, corrected to -1 s and 999999999 ns.
    std::int64_t secs = count / per_second;
    std::int64_t nanos = count % per_second;
    if (nanos < 0) {
        secs -= 1;
        nanos += per_second;
    }
    return Instant{sys_seconds{seconds{secs}}, nanoseconds{nanos}};
}

seconds whole_seconds_between(const Instant& from, const Instant& to) {
    std::int64_t secs = 0;
    if (__builtin_sub_overflow(to.second.time_since_epoch().count(),
                               from.second.time_since_epoch().count(), &secs)) {
        // When the difference in seconds overflows, the result saturates in the direction of
        // travel and the sub-second borrow is skipped.
        return seconds{to.second > from.second ? std::numeric_limits<std::int64_t>::max()
                                                 : std::numeric_limits<std::int64_t>::min()};
    }
    // The sub-second parts differ by less than a second; a borrow moves the count toward zero.
    const nanoseconds rest = to.subsecond - from.subsecond;
    // From 12:00:00.6 to 12:00:01.5, secs is 1 and rest is -0.1 s, so the result drops to 0.
    if (secs > 0 && rest < nanoseconds{0}) {
        --secs;
    } else if (secs < 0 && rest > nanoseconds{0}) {
        ++secs;
    }
    return seconds{secs};
}

DateTime DateTime::from_instant(Instant instant) {
    const std::int64_t secs = instant.second.time_since_epoch().count();
    long offset = 0;
    // Seconds that do not fit time_t, or a failed localtime_r, leave the offset at 0; the instant
    // itself is always kept unchanged.
    if (std::in_range<std::time_t>(secs)) {
        const auto t = static_cast<std::time_t>(secs);
        std::tm tm{};
        // Reads TZ and the zone files through the C library.
        if (localtime_r(&t, &tm) != nullptr) {
            // tm_gmtoff holds seconds east of UTC for this particular instant, so daylight saving
            // follows the instant rather than the current date.
            offset = tm.tm_gmtoff;
        }
    }
    return DateTime{instant, seconds{offset}};
}

DateTime now() {
    return DateTime::from_instant(Instant::from(time_point_cast<nanoseconds>(system_clock::now())));
}

std::string format_clock_time(const DateTime& time) {
    const auto w = wall_clock(time);
    // The hour is space-padded to two places, so every hour gives eight characters; 21:05 gives "
    // 9:05 PM".
    return fmt::format("{:>2}:{:02} {}", hour12(w.hour), w.minute, am_pm(w.hour));
}

std::string format_datetime_full(const DateTime& time) {
    const auto w = wall_clock(time);
    // The year has no padding or minimum width, so year 0 prints as 0 and year 10000 as five
    // digits.
    return fmt::format("{}-{:02}-{:02} {:>2}:{:02}:{:02} {}", w.year, w.month, w.day,
                       hour12(w.hour), w.minute, w.second, am_pm(w.hour));
}

std::string format_rfc3339(const DateTime& time) {
    const auto w = wall_clock(time);
    const std::int64_t offset = time.offset.count();
    const char sign = offset < 0 ? '-' : '+';
    // The magnitude is taken in unsigned arithmetic so that the lowest offset, whose negation does
    // not fit in int64, still yields 2^63.
    const std::uint64_t magnitude =
        offset < 0 ? 0 - static_cast<std::uint64_t>(offset) : static_cast<std::uint64_t>(offset);
    // Years keep at least four digits with the sign written separately, the fraction always has
    // nine digits, and offset hours are not capped at two; -19800 gives -05:30.
    std::string text =
        fmt::format("{}{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}{}{:02}:{:02}",
                    w.year < 0 ? "-" : "", w.year < 0 ? -w.year : w.year, w.month, w.day, w.hour,
                    w.minute, w.second, w.nanos, sign, magnitude / 3600, (magnitude / 60) % 60);
    // Offset seconds are appended only when non-zero, so 3208 gives +00:53:28.
    if (magnitude % 60 != 0) {
        text += fmt::format(":{:02}", magnitude % 60);
    }
    return text;
}

} // namespace quorvane::util
