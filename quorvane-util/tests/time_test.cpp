#include "env_guard.hpp"

#include <gtest/gtest.h>
#include <quorvane/util/time.hpp>

namespace quorvane::util {
namespace {

using namespace std::chrono;

sys_time<nanoseconds> utc(int y, unsigned mo, unsigned d, int h, int mi, int s = 0,
                          long long ns = 0) {
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns};
}

TEST(DateTime, OffsetIsTheLocalZoneAtThatInstant) {
    const struct {
        const char* tz;
        sys_time<nanoseconds> instant;
        long long offset;
    } rows[] = {
        {"UTC0", utc(2026, 1, 1, 12, 0), 0},
        {"CET-1", utc(2026, 1, 1, 12, 0), 3600},
        {"EST5", utc(2026, 7, 1, 12, 0), -5 * 3600},
        // Daylight saving time follows the instant, not the current date.
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2026, 1, 15, 12, 0), 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2026, 7, 15, 12, 0), 7200},
        {"IST-5:30", utc(2026, 3, 1, 0, 0), 5 * 3600 + 1800},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tz);
        testing::EnvGuard env;
        env.set("TZ", row.tz);
        const auto dt = DateTime::from_instant(row.instant);
        EXPECT_EQ(dt.instant, row.instant);
        EXPECT_EQ(dt.offset.count(), row.offset);
    }
}

TEST(DateTime, NowIsCurrentAndLocal) {
    testing::EnvGuard env;
    env.set("TZ", "CET-1");
    const auto before = system_clock::now();
    const auto dt = now();
    const auto after = system_clock::now();
    EXPECT_LE(before, dt.instant);
    EXPECT_GE(after, dt.instant);
    EXPECT_EQ(dt.offset, hours{1});
}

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

TEST(FormatClockTime, UsesTheHeldOffsetNotUtc) {
    testing::EnvGuard env;
    env.set("TZ", "CET-1");
    // 23:30 UTC is 00:30 the next day one hour east.
    EXPECT_EQ(format_clock_time(DateTime::from_instant(utc(2026, 5, 4, 23, 30))), "12:30 AM");
    EXPECT_EQ(format_datetime_full(DateTime::from_instant(utc(2026, 5, 4, 23, 30, 7))),
              "2026-05-05 12:30:07 AM");
    EXPECT_EQ(format_datetime_full(DateTime::from_instant(utc(2026, 12, 31, 20, 5, 9))),
              "2026-12-31  9:05:09 PM");
}

TEST(FormatRfc3339, InstantWithHeldOffset) {
    const DateTime dt{utc(2026, 1, 1, 12, 0, 0, 5), hours{1}};
    EXPECT_EQ(format_rfc3339(dt), "2026-01-01T13:00:00.000000005+01:00");
    const DateTime west{utc(2026, 1, 1, 2, 0), -(hours{5} + minutes{30})};
    EXPECT_EQ(format_rfc3339(west), "2025-12-31T20:30:00.000000000-05:30");
}

} // namespace
} // namespace quorvane::util
