/*
 * Reads battery and mains-adapter state from the Linux power-supply sysfs directory.
 * BatteryStatus::read walks the directory once. For each "BAT*" entry it reads and parses capacity
 * and status, and for each adapter entry it reads online. Each file is read raw with POSIX calls,
 * rejected unless it is valid UTF-8, and trimmed of Unicode white space before it is parsed; the
 * UTF-8 check is what lets the trimming decoder trust every lead byte. Later entries overwrite
 * earlier ones, and icon_name maps the stored fields onto one of three fixed tables.
 */
#include "quorvane/hud/services/battery.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <quorvane/util/utf8.hpp>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace quorvane::hud {
namespace {

// Reads a whole file; none when it cannot be opened or read, or is not valid UTF-8.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    // O_CLOEXEC keeps the descriptor from leaking into any process started while it is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    // Files of any length are read in 512-byte chunks until read returns 0.
    std::array<char, 512> buf{};
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            // A read cut short by a signal is retried instead of treated as failure.
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    // decode_at and trim rely on this check, since they do no bounds or validity checks of their
    // own.
    if (!util::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

// Unicode White_Space code points, so that trimming treats the same characters as blank
// at both ends whatever the file holds.
bool is_unicode_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// Decodes the code point that starts at s[i] (s is valid UTF-8); returns its length.
std::size_t decode_at(std::string_view s, std::size_t i, std::uint32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    // Example: U+00A0 is C2 A0, so the lead byte gives len 2 and cp 0x02; the loop then makes
    // (0x02 << 6) | 0x20 = 0xA0.
    cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    return len;
}

std::string_view trim(std::string_view s) {
    // Leading blanks.
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::uint32_t cp = 0;
        const std::size_t len = decode_at(s, begin, cp);
        if (!is_unicode_space(cp)) {
            break;
        }
        begin += len;
    }
    // Leading blanks are removed first, so the backward scan below can never cross into them.
    s.remove_prefix(begin);
    // Trailing blanks: step back to the start of each code point.
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t start = end - 1;
        // Bytes of the form 10xxxxxx continue a code point, so stepping back over them finds its
        // lead byte; the start > 0 guard stops at the first byte.
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::uint32_t cp = 0;
        decode_at(s, start, cp);
        if (!is_unicode_space(cp)) {
            break;
        }
        end = start;
    }
    // Example: "85\n" trims to "85", and an all-blank file trims to an empty view.
    return s.substr(0, end);
}

// An optional '+', then one or more decimal digits, value at most 255.
std::optional<std::uint8_t> parse_u8(std::string_view s) {
    // Only '+' is accepted as a sign, so "-5" fails on its '-'; "" and "+" alone give none.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after every digit keeps long inputs from overflowing; "256" fails on its last
        // digit. Values from 101 to 255 still pass and are clamped by the caller.
        if (value > 255) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint8_t>(value);
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only A–Z are folded; other bytes, including those of multi-byte characters, must match
        // exactly.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

struct BatteryReading {
    std::uint8_t percent;
    bool charging;
};

std::optional<BatteryReading> read_battery_entry(const std::filesystem::path& entry) {
    const auto capacity_text = read_text_file(entry / "capacity");
    if (!capacity_text) {
        return std::nullopt;
    }
    const auto capacity = parse_u8(trim(*capacity_text));
    if (!capacity) {
        return std::nullopt;
    }
    const auto status_text = read_text_file(entry / "status");
    if (!status_text) {
        return std::nullopt;
    }
    const std::string_view status = trim(*status_text);
    // "Full" also counts as charging, so a full battery shows the charged icon rather than the
    // plugged-in one.
    const bool charging =
        equals_ignore_ascii_case(status, "charging") || equals_ignore_ascii_case(status, "full");
    // Capacities above 100 are clamped, so a file holding 150 reads as 100.
    return BatteryReading{static_cast<std::uint8_t>(*capacity > 100 ? 100 : *capacity), charging};
}

} // namespace

std::optional<BatteryStatus> BatteryStatus::read(const std::filesystem::path& dir) {
    std::error_code ec;
    // The error_code overloads make a missing or unreadable directory give none instead of
    // throwing.
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) {
        return std::nullopt;
    }
    bool found = false;
    BatteryStatus status;
    // A failed increment sets ec, which ends the loop and keeps whatever was already found.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        // The tests below look only at ASCII bytes, which a replacement of invalid UTF-8
        // sequences would leave alone, so the raw name is matched as it is.
        const std::string name = it->path().filename().native();
        if (name.starts_with("BAT")) {
            if (const auto battery = read_battery_entry(it->path())) {
                // With several batteries the last readable one in directory order wins, and that
                // order is not fixed.
                status.percent = battery->percent;
                status.charging = battery->charging;
                found = true;
            }
        }
        if (name.starts_with("AC") || name.find("ADP") != std::string::npos) {
            if (const auto online = read_text_file(it->path() / "online")) {
                // Any text other than "1" reads as offline. ac_online stays false when no adapter
                // file can be read.
                status.ac_online = trim(*online) == "1";
            }
        }
    }
    // Adapter data alone is not enough: without a readable battery the result is none.
    if (!found) {
        return std::nullopt;
    }
    return status;
}

const char* BatteryStatus::icon_name() const {
    static constexpr std::array<const char*, 11> charging_icons{
        "battery-level-0-charging-symbolic",  "battery-level-10-charging-symbolic",
        "battery-level-20-charging-symbolic", "battery-level-30-charging-symbolic",
        "battery-level-40-charging-symbolic", "battery-level-50-charging-symbolic",
        "battery-level-60-charging-symbolic", "battery-level-70-charging-symbolic",
        "battery-level-80-charging-symbolic", "battery-level-90-charging-symbolic",
        "battery-level-100-charged-symbolic",
    };
    static constexpr std::array<const char*, 11> plugged_icons{
        "battery-level-0-plugged-in-symbolic",   "battery-level-10-plugged-in-symbolic",
        "battery-level-20-plugged-in-symbolic",  "battery-level-30-plugged-in-symbolic",
        "battery-level-40-plugged-in-symbolic",  "battery-level-50-plugged-in-symbolic",
        "battery-level-60-plugged-in-symbolic",  "battery-level-70-plugged-in-symbolic",
        "battery-level-80-plugged-in-symbolic",  "battery-level-90-plugged-in-symbolic",
        "battery-level-100-plugged-in-symbolic",
    };
    static constexpr std::array<const char*, 11> plain_icons{
        "battery-level-0-symbolic",  "battery-level-10-symbolic",  "battery-level-20-symbolic",
        "battery-level-30-symbolic", "battery-level-40-symbolic",  "battery-level-50-symbolic",
        "battery-level-60-symbolic", "battery-level-70-symbolic",  "battery-level-80-symbolic",
        "battery-level-90-symbolic", "battery-level-100-symbolic",
    };
    // Example: 47 % gives row 4 (the 40 icons) and 100 % gives row 10. The clamp keeps a percent
    // above 100 inside the 11-entry tables.
    const std::size_t row = (percent > 100 ? 100 : percent) / 10;
    // Charging takes precedence over ac_online, and plain icons are used only when neither is set.
    if (charging) {
        return charging_icons[row];
    }
    return ac_online ? plugged_icons[row] : plain_icons[row];
}

} // namespace quorvane::hud
