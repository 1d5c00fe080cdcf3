/*
 * Reads and writes session UUIDs through libuuid and renders ids for debugging. parse checks the
 * exact hyphenated shape itself before handing the text to uuid_parse, and to_string goes the
 * other way with uuid_unparse_lower. EntryId and GroupId quote their text with debug_quote, which
 * walks the text one UTF-8 sequence at a time through utf8_sequence.
 */
#include <cstdint>
#include <fmt/format.h>
#include <quorvane/util/ids.hpp>
#include <quorvane/util/utf8.hpp>
#include <uuid/uuid.h>

namespace quorvane::util {

std::optional<SessionId> SessionId::parse(std::string_view text) {
    // libuuid also accepts other spellings on some versions; check the shape first so only
    // the hyphenated 36-character form reads.
    if (text.size() != 36) {
        return std::nullopt;
    }
    // Hyphens at indexes 8, 13, 18 and 23, a hex digit everywhere else.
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
    // uuid_parse needs a NUL-terminated string, which a string_view does not guarantee.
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
    // Writes 36 characters and a NUL, hence the 37-byte buffer.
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
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t len = utf8_sequence(text, i, cp);
        // A byte that starts no well-formed sequence is shown alone, e.g. 0xFF as \xFF, and the
        // walk resumes at the next byte.
        if (len == 0) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        switch (cp) {
        case U'"':
            out += "\\\"";
            break;
        case U'\\':
            out += "\\\\";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\0':
            out += "\\0";
            break;
        default:
            // C0 controls, DEL and the C1 controls (U+0080 to U+009F, which terminals act on).
            if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
            } else {
                // Anything else is copied as its original bytes, the whole sequence at once.
                out.append(text, i, len);
            }
        }
        i += len;
    }
    out.push_back('"');
    return out;
}

} // namespace quorvane::util
