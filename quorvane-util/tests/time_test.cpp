/*
 * Tests DateTime offsets, now, the three formatters, whole_seconds_between and Instant::from.
 * Offsets come either from the C library under POSIX TZ strings set through EnvGuard, or are built
 * by hand to reach far years and the 64-bit ends, where local_seconds clamps and
 * whole_seconds_between saturates. The utc helper turns civil UTC fields into an Instant, so rows
 * read as dates.
 */
#include "env_guard.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <quorvane/util/time.hpp>

namespace quorvane::util {
namespace {

using namespace std::chrono;

// Builds an Instant from a proleptic Gregorian UTC date and time through sys_days; year 0 and
// negative years are allowed, and ns becomes the sub-second part without a range check.
Instant utc(int y, unsigned mo, unsigned d, int h, int mi, int s = 0, long long ns = 0) {
    return Instant{sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s},
                   nanoseconds{ns}};
}

// In POSIX TZ strings the number is the offset west of UTC, so CET-1 expects +3600 and EST5
// expects -18000.
TEST(DateTime, OffsetIsTheLocalZoneAtThatInstant) {
    const struct {
        const char* tz;
        Instant instant;
        long long offset;
    } rows[] = {
        {"UTC0", utc(2026, 1, 1, 12, 0), 0},
        {"CET-1", utc(2026, 1, 1, 12, 0), 3600},
        {"EST5", utc(2026, 7, 1, 12, 0), -5 * 3600},
        // Daylight saving time follows the instant, not the current date.
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2026, 1, 15, 12, 0), 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2026, 7, 15, 12, 0), 7200},
        {"IST-5:30", utc(2026, 3, 1, 0, 0), 5 * 3600 + 1800},
        // The C library answers at both ends of the four-digit years and past the 64-bit
        // nanosecond range (1677-09-21 to 2262-04-11). (The C library applies a summer rule
        // from 1970 on only, so early rows are in winter.)
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(1, 1, 1, 0, 0), 3600},
        {"EST5EDT,M3.2.0,M11.1.0", utc(1600, 1, 1, 0, 0), -5 * 3600},
        {"UTC0", utc(2262, 4, 12, 0, 0), 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2500, 7, 15, 12, 0), 7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(9999, 7, 15, 12, 0), 7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(9999, 12, 31, 23, 59, 59, 999'999'999), 3600},
        {"IST-5:30", utc(-1, 12, 31, 0, 0), 5 * 3600 + 1800},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tz);
        testing::EnvGuard env;
        env.set("TZ", row.tz);
        const auto dt = DateTime::from_instant(row.instant);
        // from_instant must keep the instant exactly and only attach an offset.
        EXPECT_EQ(dt.instant, row.instant);
        EXPECT_EQ(dt.offset.count(), row.offset);
    }
}

// Reading the clock before and after brackets now, so the check holds without a fixed clock.
TEST(DateTime, NowIsCurrentAndLocal) {
    testing::EnvGuard env;
    env.set("TZ", "CET-1");
    const auto before = Instant::from(system_clock::now());
    const auto dt = now();
    const auto after = Instant::from(system_clock::now());
    EXPECT_LE(before, dt.instant);
    EXPECT_GE(after, dt.instant);
    // Under TZ CET-1 the offset held by now is one hour east.
    EXPECT_EQ(dt.offset, hours{1});
}

// Every row uses 59.999999999 seconds to show that the clock text truncates instead of rounding up
// to the next minute. LC_ALL set to a German locale shows that AM and PM do not follow the locale.
TEST(FormatClockTime, TwelveHourClockAlwaysEightCharacters) {
    const struct {
        int h;
        int m;
        const char* text;
    } rows[] = {
        {0, 0, "12:00 AM"},  {0, 30, "12:30 AM"}, {9, 5, " 9:05 AM"},  {11, 59, "11:59 AM"},
        {12, 0, "12:00 PM"}, {13, 7, " 1:07 PM"}, {21, 5, " 9:05 PM"}, {23, 59, "11:59 PM"},
    };
    testing::EnvGuard env;
    env.set("TZ", "UTC0");
    env.set("LC_ALL", "de_DE.UTF-8");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto dt = DateTime::from_instant(utc(2026, 5, 4, row.h, row.m, 59, 999'999'999));
        EXPECT_EQ(format_clock_time(dt), row.text);
    }
}

// The held offset of +1 hour moves the time and, near midnight, the date as well.
TEST(FormatClockTime, UsesTheHeldOffsetNotUtc) {
    testing::EnvGuard env;
    env.set("TZ", "CET-1");
    // 23:30 UTC is 00:30 the next day one hour east.
    EXPECT_EQ(format_clock_time(DateTime::from_instant(utc(2026, 5, 4, 23, 30))), "12:30 AM");
    EXPECT_EQ(format_datetime_full(DateTime::from_instant(utc(2026, 5, 4, 23, 30, 7))),
              "2026-05-05 12:30:07 AM");
    // 20:05:09 UTC becomes 21:05:09 local, which the full form also shows with a space-padded 9.
    EXPECT_EQ(format_datetime_full(DateTime::from_instant(utc(2026, 12, 31, 20, 5, 9))),
              "2026-12-31  9:05:09 PM");
}

// Offsets are set directly, so no TZ is needed and even far years format. Year 1 at -5 hours goes
// back to year 0, printed without padding, and 9999-12-31 23:30 at +1 hour reaches year 10000.
TEST(FormatClockTime, FarInstantsInTheirOwnOffset) {
    const struct {
        Instant instant;
        long long offset;
        const char* clock;
        const char* full;
    } rows[] = {
        {utc(1, 1, 1, 0, 0), -5 * 3600, " 7:00 PM", "0-12-31  7:00:00 PM"},
        {utc(1600, 2, 29, 11, 30, 5), 0, "11:30 AM", "1600-02-29 11:30:05 AM"},
        {utc(2262, 4, 12, 23, 47, 16, 854'775'808), 3600, "12:47 AM", "2262-04-13 12:47:16 AM"},
        {utc(2500, 6, 30, 22, 15), 7200, "12:15 AM", "2500-07-01 12:15:00 AM"},
        {utc(9999, 12, 31, 23, 30, 59, 999'999'999), 3600, "12:30 AM", "10000-01-01 12:30:59 AM"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.full);
        const DateTime dt{row.instant, seconds{row.offset}};
        EXPECT_EQ(format_clock_time(dt), row.clock);
        EXPECT_EQ(format_datetime_full(dt), row.full);
    }
}

// In the extreme rows, instant plus offset overflows and is clamped to the calendar's last or
// first second, while the offset prints at full magnitude. 9223372036854775807 seconds is
// 2562047788015215 hours, 30 minutes and 7 seconds, and the lowest value, 2^63, ends in 30:08.
TEST(FormatRfc3339, InstantWithHeldOffset) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const struct {
        DateTime time;
        const char* text;
    } rows[] = {
        {{utc(2026, 1, 1, 12, 0, 0, 5), hours{1}}, "2026-01-01T13:00:00.000000005+01:00"},
        {{utc(2026, 1, 1, 2, 0), -(hours{5} + minutes{30})}, "2025-12-31T20:30:00.000000000-05:30"},
        // A zone's earliest offsets (local mean time) keep their seconds.
        {{utc(1, 1, 1, 0, 0), seconds{3208}}, "0001-01-01T00:53:28.000000000+00:53:28"},
        {{utc(1600, 1, 1, 0, 0), hours{-5}}, "1599-12-31T19:00:00.000000000-05:00"},
        {{utc(2262, 4, 12, 0, 0), hours{2}}, "2262-04-12T02:00:00.000000000+02:00"},
        {{utc(2500, 7, 1, 12, 0, 0, 1), hours{2}}, "2500-07-01T14:00:00.000000001+02:00"},
        {{utc(9999, 12, 31, 23, 59, 59, 999'999'999), seconds{0}},
         "9999-12-31T23:59:59.999999999+00:00"},
        // Seen from a zone away from UTC, the very ends fall outside the four-digit years.
        {{utc(9999, 12, 31, 23, 59, 59), hours{1}}, "10000-01-01T00:59:59.000000000+01:00"},
        {{utc(0, 1, 1, 0, 0), hours{-1}}, "-0001-12-31T23:00:00.000000000-01:00"},
        // Hand-built values beyond any calendar show its nearest end and do not overflow.
        {{Instant{sys_seconds{seconds{max}}, {}}, seconds{max}},
         "32767-12-31T23:59:59.000000000+2562047788015215:30:07"},
        {{Instant{sys_seconds{seconds{min}}, {}}, seconds{min}},
         "-32767-01-01T00:00:00.000000000-2562047788015215:30:08"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(format_rfc3339(row.time), row.text);
    }
}

// noon carries 0.6 s, so rows ending on a .5 s part need the borrow: 12:00:00.6 to 12:01:31.5 is
// 90.9 s, which gives 90, and -90 when reversed.
TEST(Instant, WholeSecondsBetweenTruncateTowardZero) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const Instant noon = utc(2026, 1, 1, 12, 0, 0, 600'000'000);
    const struct {
        const char* name;
        Instant from;
        Instant to;
        long long seconds;
    } rows[] = {
        {"same instant", noon, noon, 0},
        {"under a second across a boundary", noon, utc(2026, 1, 1, 12, 0, 1, 500'000'000), 0},
        {"fraction cut", noon, utc(2026, 1, 1, 12, 1, 31, 500'000'000), 90},
        {"backwards fraction cut", utc(2026, 1, 1, 12, 1, 31, 500'000'000), noon, -90},
        {"backwards under a second", utc(2026, 1, 1, 12, 0, 1, 500'000'000), noon, 0},
        {"whole span of the four-digit years", utc(0, 1, 1, 0, 0),
         utc(9999, 12, 31, 23, 59, 59, 999'999'999), 315'569'519'999},
        {"to year 9999 from now-ish", utc(2026, 1, 1, 0, 0, 0, 1), utc(9999, 12, 31, 23, 59, 59),
         253'402'300'799 - 1'767'225'600 - 1},
        {"back to year 1", utc(2026, 1, 1, 0, 0), utc(1, 1, 1, 0, 0),
         -62'135'596'800 - 1'767'225'600},
        {"saturates forward", Instant{sys_seconds{seconds{min}}, {}},
         Instant{sys_seconds{seconds{max}}, {}}, max},
        {"saturates backward", Instant{sys_seconds{seconds{max}}, {}},
         Instant{sys_seconds{seconds{min}}, {}}, min},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(whole_seconds_between(row.from, row.to).count(), row.seconds);
        // For non-zero results the sign must match the order of the instants, which catches a
        // borrow that crosses zero.
        if (row.seconds != 0) {
            const bool forward = row.from < row.to;
            EXPECT_EQ(forward, row.seconds > 0);
        }
    }
}

// Rows check the floor split at zero, at negative counts and at both 64-bit nanosecond ends. The
// lowest count gives -9223372037 s plus 145224192 ns, since -9223372037000000000 + 145224192 =
// -9223372036854775808.
TEST(Instant, FromAnySystemTimePoint) {
    const struct {
        long long nanos;
        long long seconds;
        long long subsecond;
    } rows[] = {
        {0, 0, 0},
        {1'500'000'000, 1, 500'000'000},
        {-1, -1, 999'999'999},
        {-1'000'000'000, -1, 0},
        {std::numeric_limits<std::int64_t>::min(), -9'223'372'037, 145'224'192},
        {std::numeric_limits<std::int64_t>::max(), 9'223'372'036, 854'775'807},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.nanos);
        const auto i = Instant::from(sys_time<nanoseconds>{nanoseconds{row.nanos}});
        EXPECT_EQ(i.second.time_since_epoch().count(), row.seconds);
        EXPECT_EQ(i.subsecond.count(), row.subsecond);
    }
}

} // namespace
} // namespace quorvane::util
