// Writing a request: compact JSON with a fixed key order.
#include "json_compact.hpp"

#include <quorvane/api/commands.hpp>

namespace quorvane::api {

namespace {

void write_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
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
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xf]);
            } else {
                // Everything else, non-ASCII and invalid UTF-8 included, goes out unchanged.
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

// Compact, with the library's own number text for floats (shortest round trip; null for NaN
// and the infinities, so that the line stays JSON).
void write_value(std::string& out, const Json& value) {
    detail::write_compact(out, value, write_string,
                          [](std::string& text, double number) { text += Json(number).dump(); });
}

} // namespace

std::string Request::to_json() const {
    std::string out;
    out.reserve(64 + method.size());
    out += "{\"request_id\":";
    out += std::to_string(request_id);
    out += ",\"api_version\":";
    out += std::to_string(api_version);
    out += ",\"method\":";
    write_string(out, method);
    out += ",\"params\":";
    write_value(out, params);
    out.push_back('}');
    return out;
}

} // namespace quorvane::api
