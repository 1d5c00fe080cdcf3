// Identifiers carried in the daemon's messages: sessions, entries and groups.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::util {

// A session's UUID: 16 bytes, compared by value.
class SessionId {
public:
    // The nil UUID; only used as a placeholder before a real id is read.
    SessionId() = default;
    explicit SessionId(std::array<std::uint8_t, 16> bytes) : bytes_(bytes) {}

    // Reads the hyphenated 8-4-4-4-12 form; hex digits in either case. Anything else is empty.
    static std::optional<SessionId> parse(std::string_view text);

    // Lower-case hyphenated form.
    std::string to_string() const;
    // SessionId(67e55044-10b1-426f-9247-bb680e5fe0c8)
    std::string to_debug_string() const;

    bool operator==(const SessionId&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

// A launchable entry's identifier: any text.
class EntryId {
public:
    EntryId() = default;
    explicit EntryId(std::string value) : value_(std::move(value)) {}
    const std::string& value() const { return value_; }
    // EntryId("text")
    std::string to_debug_string() const;
    bool operator==(const EntryId&) const = default;

private:
    std::string value_;
};

// A group's identifier: any text.
class GroupId {
public:
    GroupId() = default;
    explicit GroupId(std::string value) : value_(std::move(value)) {}
    const std::string& value() const { return value_; }
    // GroupId("text")
    std::string to_debug_string() const;
    bool operator==(const GroupId&) const = default;

private:
    std::string value_;
};

// Text in double quotes with quotation marks, backslashes and control characters (C0, DEL and
// C1) escaped, as debug renderings show it; a byte that is not part of valid UTF-8 is written as
// \x and two upper-case hexadecimal digits.
std::string debug_quote(std::string_view text);

} // namespace quorvane::util
