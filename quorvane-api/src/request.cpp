// Writing a request: compact JSON with a fixed key order.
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

void write_value(std::string& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += "null";
        break;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case Json::value_t::number_float:
    case Json::value_t::binary:
        // The library's own number text (shortest round trip; null for NaN and infinities).
        out += value.dump();
        break;
    case Json::value_t::string:
        write_string(out, value.get_ref<const std::string&>());
        break;
    case Json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const Json& element : value) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            write_value(out, element);
        }
        out.push_back(']');
        break;
    }
    case Json::value_t::object: {
        // Json objects are ordered by key bytes already.
        out.push_back('{');
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            write_string(out, it.key());
            out.push_back(':');
            write_value(out, it.value());
        }
        out.push_back('}');
        break;
    }
    }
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
