// RFC 3339 date-times and calendar dates as the daemon writes them.
#include "codec.hpp"

namespace quorvane::api::detail {

namespace {

// Reads exactly count ASCII decimal digits starting at pos into out, e.g. "0742" with count 4
// gives 742. A short text or any non-digit fails and leaves out unchanged, so callers can chain
// calls with || and treat a range past the end as a plain mismatch.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > text.size()) {
        return false;
    }
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// YYYY-MM-DD at the start of text.
bool date_prefix(std::string_view text, std::chrono::year_month_day& out) {
    int y = 0;
    int m = 0;
    int d = 0;
    // The four-digit read at 0 fails on texts shorter than 4, and the size test then guarantees 10
    // characters before text[4] and text[7] are indexed.
    if (!digits(text, 0, 4, y) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, m) ||
        text[7] != '-' || !digits(text, 8, 2, d)) {
        return false;
    }
    const std::chrono::year_month_day ymd{std::chrono::year{y},
                                          std::chrono::month{static_cast<unsigned>(m)},
                                          std::chrono::day{static_cast<unsigned>(d)}};
    // ok() rejects month 0 or 13 and days past the month's length, such as day 31 in month 4 or
    // day 29 in a non-leap February.
    if (!ymd.ok()) {
        return false;
    }
    out = ymd;
    return true;
}

} // namespace

bool parse_calendar_date(std::string_view text, std::chrono::year_month_day& out) {
    // The exact length keeps anything after the date, such as a time, from being accepted.
    return text.size() == 10 && date_prefix(text, out);
}

bool parse_rfc3339(std::string_view text, util::Instant& out) {
    using namespace std::chrono;
    year_month_day ymd;
    if (!date_prefix(text, ymd)) {
        return false;
    }
    std::size_t pos = 10;
    if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't')) {
        return false;
    }
    ++pos;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // Each separator index is bounds-checked before it is read, and digits checks its own range,
    // so a text cut off anywhere inside HH:MM:SS fails.
    if (!digits(text, pos, 2, hour) || pos + 2 >= text.size() || text[pos + 2] != ':' ||
        !digits(text, pos + 3, 2, minute) || pos + 5 >= text.size() || text[pos + 5] != ':' ||
        !digits(text, pos + 6, 2, second)) {
        return false;
    }
    pos += 8;
    // Second 60 (a leap second) is accepted and counts into the next minute.
    if (hour > 23 || minute > 59 || second > 60) {
        return false;
    }
    std::int64_t nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const std::size_t first = pos;
        // The first fraction digit is worth 10^8 ns and each later one a tenth as much. From the
        // tenth digit on, scale is 0, so extra digits are checked but dropped: ".5" gives
        // 500000000 and ".1234567891" gives 123456789.
        int scale = 100'000'000;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            nanos += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == first) {
            return false;
        }
    }
    // A zone is required, so a time without Z or an offset fails.
    if (pos >= text.size()) {
        return false;
    }
    int offset_minutes = 0;
    if (text[pos] == 'Z' || text[pos] == 'z') {
        ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
        const int sign = text[pos] == '-' ? -1 : 1;
        int oh = 0;
        int om = 0;
        if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
            !digits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
            return false;
        }
        // "-05:30" gives -330 minutes; subtracting it below turns local 10:00 into 15:30 UTC.
        offset_minutes = sign * (oh * 60 + om);
        pos += 6;
    } else {
        return false;
    }
    if (pos != text.size()) {
        return false;
    }
    // In whole seconds every four-digit year fits with room to spare, whatever the offset.
    out = util::Instant{sys_days{ymd} + hours{hour} + minutes{minute} + seconds{second} -
                            minutes{offset_minutes},
                        nanoseconds{nanos}};
    return true;
}

} // namespace quorvane::api::detail
