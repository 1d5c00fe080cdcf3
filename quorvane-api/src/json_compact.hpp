// Compact JSON text of a generic value: no whitespace, object keys in the value's own order
// (ascending bytes). The request writer and the debug rendering share this walk and differ only
// in how they write texts and floats, which the caller passes in.
#pragma once

#include <cstdint>
#include <quorvane/api/types.hpp>
#include <string>

namespace quorvane::api::detail {

// text(out, const std::string&) writes a string or key; number(out, double) writes a float.
template <class Text, class Float>
void write_compact(std::string& out, const Json& value, const Text& text, const Float& number) {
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
        number(out, value.get<double>());
        break;
    case Json::value_t::binary:
        // Never read from the wire; the library's text for it is plain ASCII.
        out += value.dump();
        break;
    case Json::value_t::string:
        text(out, value.get_ref<const std::string&>());
        break;
    case Json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const Json& element : value) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            write_compact(out, element, text, number);
        }
        out.push_back(']');
        break;
    }
    case Json::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            text(out, it.key());
            out.push_back(':');
            write_compact(out, it.value(), text, number);
        }
        out.push_back('}');
        break;
    }
    }
}

} // namespace quorvane::api::detail
