#include <fmt/format.h>
#include <quorvane/util/ids.hpp>
#include <uuid/uuid.h>

namespace quorvane::util {

std::optional<SessionId> SessionId::parse(std::string_view text) {
    // libuuid also accepts other spellings on some versions; check the shape first so only
    // the hyphenated 36-character form reads.
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place) {
            if (c != '-') {
                return std::nullopt;
            }
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    char buffer[37];
    text.copy(buffer, 36);
    buffer[36] = '\0';
    uuid_t raw;
    if (uuid_parse(buffer, raw) != 0) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 16; ++i) {
        bytes[i] = raw[i];
    }
    return SessionId(bytes);
}

std::string SessionId::to_string() const {
    uuid_t raw;
    for (std::size_t i = 0; i < 16; ++i) {
        raw[i] = bytes_[i];
    }
    char buffer[37];
    uuid_unparse_lower(raw, buffer);
    return std::string(buffer, 36);
}

std::string SessionId::to_debug_string() const {
    return fmt::format("SessionId({})", to_string());
}

std::string EntryId::to_debug_string() const {
    return fmt::format("EntryId({})", debug_quote(value_));
}

std::string GroupId::to_debug_string() const {
    return fmt::format("GroupId({})", debug_quote(value_));
}

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += fmt::format("\\u{{{:x}}}", c);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
    return out;
}

} // namespace quorvane::util
