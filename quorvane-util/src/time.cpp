#include <ctime>
#include <fmt/format.h>
#include <quorvane/util/time.hpp>

namespace quorvane::util {

namespace {

struct WallClock {
    long long year;
    unsigned month;
    unsigned day;
    int hour;
    int minute;
    int second;
    long long nanos;
};

WallClock wall_clock(const DateTime& time) {
    using namespace std::chrono;
    const auto local = time.local();
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const auto since_midnight = local - day;
    const auto secs = floor<seconds>(since_midnight);
    const hh_mm_ss<seconds> hms{secs};
    return WallClock{static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()),
                     static_cast<int>(hms.hours().count()),
                     static_cast<int>(hms.minutes().count()),
                     static_cast<int>(hms.seconds().count()),
                     (since_midnight - secs).count()};
}

int hour12(int hour) {
    const int h = hour % 12;
    return h == 0 ? 12 : h;
}

const char* am_pm(int hour) {
    return hour < 12 ? "AM" : "PM";
}

} // namespace

DateTime DateTime::from_instant(std::chrono::sys_time<std::chrono::nanoseconds> instant) {
    using namespace std::chrono;
    const auto secs = floor<seconds>(instant);
    const std::time_t t = static_cast<std::time_t>(secs.time_since_epoch().count());
    std::tm tm{};
    long offset = 0;
    // Reads TZ and the zone files through the C library.
    if (localtime_r(&t, &tm) != nullptr) {
        offset = tm.tm_gmtoff;
    }
    return DateTime{instant, seconds{offset}};
}

DateTime now() {
    using namespace std::chrono;
    return DateTime::from_instant(time_point_cast<nanoseconds>(system_clock::now()));
}

std::string format_clock_time(const DateTime& time) {
    const auto w = wall_clock(time);
    return fmt::format("{:>2}:{:02} {}", hour12(w.hour), w.minute, am_pm(w.hour));
}

std::string format_datetime_full(const DateTime& time) {
    const auto w = wall_clock(time);
    return fmt::format("{}-{:02}-{:02} {:>2}:{:02}:{:02} {}", w.year, w.month, w.day,
                       hour12(w.hour), w.minute, w.second, am_pm(w.hour));
}

std::string format_rfc3339(const DateTime& time) {
    const auto w = wall_clock(time);
    const long long offset = time.offset.count();
    const char sign = offset < 0 ? '-' : '+';
    const long long magnitude = offset < 0 ? -offset : offset;
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}{}{:02}:{:02}", w.year,
                                   w.month, w.day, w.hour, w.minute, w.second, w.nanos, sign,
                                   magnitude / 3600, (magnitude / 60) % 60);
    if (magnitude % 60 != 0) {
        text += fmt::format(":{:02}", magnitude % 60);
    }
    return text;
}

} // namespace quorvane::util
