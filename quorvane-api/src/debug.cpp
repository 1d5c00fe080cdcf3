// Debug renderings, written for the log line of every received event. They follow the field
// tables, so a record renders its fields in declaration order under their own names.
#include "json_compact.hpp"
#include "model_desc.hpp"

#include <cmath>
#include <quorvane/util/ids.hpp>

namespace quorvane::api {

namespace detail {
namespace {

// Declared ahead so that render_fields, defined before render, can call it for each field's type.
template <class T> void render(std::string& out, const T& value);

// "struct variant ReasonCode::QuotaExhausted" -> "QuotaExhausted", "struct Event" -> "Event".
constexpr std::string_view debug_name(std::string_view name) {
    // The last "::" is preferred so a nested name keeps only its final part; otherwise the text
    // after the last space drops a leading keyword such as "struct".
    const auto colons = name.rfind("::");
    if (colons != std::string_view::npos) {
        return name.substr(colons + 2);
    }
    const auto space = name.rfind(' ');
    return space == std::string_view::npos ? name : name.substr(space + 1);
}

template <class T> void render_fields(std::string& out, const T& value) {
    constexpr auto& fields = Record<T>::fields;
    out += debug_name(Record<T>::name);
    out += " { ";
    bool first = true;
    // The comma fold visits the field table in tuple order and reads each field through its member
    // pointer. first suppresses the separator before the first field, giving e.g. "Name { a: 1, b:
    // true }".
    std::apply(
        [&](const auto&... f) {
            ((out += first ? "" : ", ", first = false, out += f.key, out += ": ",
              render(out, value.*(f.member))),
             ...);
        },
        fields);
    out += " }";
}

void render_double(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // fmt's shortest form prints a whole double such as 3.0 as "3". ".0" is added only when the
    // text has no dot, no exponent and no letter n, so 3.0 shows as "3.0" while 1e+20 is left
    // alone.
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".en") == std::string::npos) {
        text += ".0";
    }
    out += text;
}

// A generic value in compact JSON form, except that its texts (keys included) go through the
// same escaping as every other text and its floats render as floats do elsewhere: nothing the
// daemon sent reaches the log unescaped, and an infinity shows as inf, never as JSON's null.
void render_json(std::string& out, const Json& value) {
    write_compact(
        out, value, [](std::string& text, const std::string& s) { text += util::debug_quote(s); },
        render_double);
}

template <class T> void render(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::string>) {
        out += util::debug_quote(value);
    } else if constexpr (std::is_integral_v<T>) {
        // Unary plus promotes narrow integer types to int before formatting.
        out += std::to_string(+value);
    } else if constexpr (std::is_same_v<T, double>) {
        render_double(out, value);
    } else if constexpr (std::is_same_v<T, Json>) {
        render_json(out, value);
    } else if constexpr (std::is_same_v<T, Duration>) {
        // A duration with no fraction shows as whole seconds, e.g. secs 3 gives "3s".
        if (value.nanos == 0) {
            out += fmt::format("{}s", value.secs);
        } else {
            // The nanoseconds are padded to nine digits and their trailing zeros trimmed: with
            // secs 3, nanos 500000000 gives "3.5s" and nanos 1500 gives "3.0000015s".
            std::string frac = fmt::format("{:09}", value.nanos);
            frac.erase(frac.find_last_not_of('0') + 1);
            out += fmt::format("{}.{}s", value.secs, frac);
        }
    } else if constexpr (std::is_same_v<T, util::DateTime>) {
        out += util::format_rfc3339(value);
    } else if constexpr (std::is_same_v<T, std::chrono::year_month_day>) {
        // Years are padded to four digits, so year 7, month 3, day 9 renders as "0007-03-09".
        out +=
            fmt::format("{:04}-{:02}-{:02}", static_cast<int>(value.year()),
                        static_cast<unsigned>(value.month()), static_cast<unsigned>(value.day()));
    } else if constexpr (std::is_same_v<T, util::SessionId> || std::is_same_v<T, util::EntryId> ||
                         std::is_same_v<T, util::GroupId>) {
        out += value.to_debug_string();
    } else if constexpr (IsEnum<T>) {
        const auto i = static_cast<std::size_t>(value);
        // An enum value with no entry in the names table renders as "?".
        out += i < Enum<T>::names.size() ? Enum<T>::names[i] : std::string_view("?");
    } else if constexpr (is_vector<T>::value) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += ", ";
            }
            first = false;
            render(out, element);
        }
        out += ']';
    } else if constexpr (is_optional<T>::value) {
        // A present optional renders as Some(value) and an empty one as None.
        if (value) {
            out += "Some(";
            render(out, *value);
            out += ')';
        } else {
            out += "None";
        }
    } else if constexpr (is_box<T>::value) {
        // A box renders as the value it holds, with no wrapper.
        render(out, *value);
    } else if constexpr (std::is_same_v<T, EventPayload::StateChanged>) {
        out += "StateChanged(";
        render(out, value.snapshot);
        out += ')';
    } else if constexpr (IsUnion<T>) {
        std::visit(
            [&](const auto& alternative) {
                using V = std::remove_cvref_t<decltype(alternative)>;
                // An alternative with no data renders only its name, looked up by the variant's
                // index in Union<T>::names. Any other alternative goes through render and appears
                // as its own contents, without a name from that table.
                if constexpr (std::is_empty_v<V>) {
                    out += Union<T>::names[value.value.index()];
                } else {
                    render(out, alternative);
                }
            },
            value.value);
    } else if constexpr (IsRecord<T>) {
        render_fields(out, value);
    } else {
        // The condition depends on T and is always false, so it fires only when this branch is
        // instantiated, turning an unhandled type into a compile error.
        static_assert(sizeof(T) == 0, "no debug rendering for this type");
    }
}

template <class T> std::string rendered(const T& value) {
    std::string out;
    render(out, value);
    return out;
}

} // namespace
} // namespace detail

std::string Event::to_debug_string() const {
    // Every public overload below forwards to the same render dispatch, so a type renders the same
    // way on its own as when it is nested inside another value.
    return detail::rendered(*this);
}
std::string to_debug_string(const EventPayload& value) {
    return detail::rendered(value);
}
std::string to_debug_string(const Duration& value) {
    return detail::rendered(value);
}
std::string to_debug_string(DisplayMode value) {
    return detail::rendered(value);
}
std::string to_debug_string(WarningSeverity value) {
    return detail::rendered(value);
}
std::string to_debug_string(SessionState value) {
    return detail::rendered(value);
}
std::string to_debug_string(EntryKindTag value) {
    return detail::rendered(value);
}
std::string to_debug_string(InputDeviceType value) {
    return detail::rendered(value);
}
std::string to_debug_string(ErrorCode value) {
    return detail::rendered(value);
}
std::string to_debug_string(const ErrorInfo& value) {
    return detail::rendered(value);
}
std::string to_debug_string(const ReasonCode& value) {
    return detail::rendered(value);
}
std::string to_debug_string(const SessionEndReason& value) {
    return detail::rendered(value);
}
std::string to_debug_string(const VolumeRestrictions& value) {
    return detail::rendered(value);
}
std::string to_debug_string(const VolumeInfo& value) {
    return detail::rendered(value);
}
std::string to_debug_string(const BrightnessRestrictions& value) {
    return detail::rendered(value);
}
std::string to_debug_string(const BrightnessInfo& value) {
    return detail::rendered(value);
}
std::string to_debug_string(const DisplayState& value) {
    return detail::rendered(value);
}
std::string to_debug_string(const InternetStatusView& value) {
    return detail::rendered(value);
}
std::string to_debug_string(const TokenStatus& value) {
    return detail::rendered(value);
}
std::string to_debug_string(const EntryView& value) {
    return detail::rendered(value);
}
std::string to_debug_string(const SessionInfo& value) {
    return detail::rendered(value);
}
std::string to_debug_string(const ServiceStateSnapshot& value) {
    return detail::rendered(value);
}

} // namespace quorvane::api
