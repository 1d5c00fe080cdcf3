// Field tables of every record and union, and the reading entry points.
#include "model_desc.hpp"

#include <quorvane/api/commands.hpp>
#include <quorvane/api/events.hpp>
#include <quorvane/api/types.hpp>

namespace quorvane::api {

namespace {

template <class T> std::expected<T, ReadError> read_text(std::string_view text) {
    detail::TextSource src(text);
    T out{};
    if (!detail::read_value(src, out) || !src.finish()) {
        return std::unexpected(src.error());
    }
    return out;
}

template <class T> std::expected<T, ReadError> read_generic(const Json& value) {
    detail::ValueSource src(value);
    T out{};
    if (!detail::read_value(src, out)) {
        return std::unexpected(src.error());
    }
    return out;
}

} // namespace

std::string ReadError::to_string() const {
    if (line == 0 && column == 0) {
        return message;
    }
    return fmt::format("{} at line {} column {}", message, line, column);
}

std::expected<Response, ReadError> Response::from_json(std::string_view text) {
    return read_text<Response>(text);
}

std::expected<Event, ReadError> Event::from_json(std::string_view text) {
    return read_text<Event>(text);
}

std::expected<VolumeInfo, ReadError> VolumeInfo::from_value(const Json& value) {
    return read_generic<VolumeInfo>(value);
}

std::expected<BrightnessInfo, ReadError> BrightnessInfo::from_value(const Json& value) {
    return read_generic<BrightnessInfo>(value);
}

std::expected<DisplayState, ReadError> DisplayState::from_value(const Json& value) {
    return read_generic<DisplayState>(value);
}

std::expected<ServiceStateSnapshot, ReadError> ServiceStateSnapshot::from_value(const Json& value) {
    return read_generic<ServiceStateSnapshot>(value);
}

std::expected<double, ReadError> hud_scale_from_value(const Json& value) {
    return read_generic<double>(value);
}

Event Event::create(EventPayload payload) {
    return Event{1, util::now(), std::move(payload)};
}

namespace {
template <class E> std::string_view tag_of(E value) {
    const auto i = static_cast<std::size_t>(value);
    constexpr auto& tags = detail::Enum<E>::tags;
    return i < tags.size() ? tags[i] : std::string_view{};
}
template <class E> std::string_view name_of(E value) {
    const auto i = static_cast<std::size_t>(value);
    constexpr auto& names = detail::Enum<E>::names;
    return i < names.size() ? names[i] : std::string_view{};
}
} // namespace

std::string_view wire_tag(DisplayMode value) {
    return tag_of(value);
}
std::string_view wire_tag(WarningSeverity value) {
    return tag_of(value);
}
std::string_view wire_tag(SessionState value) {
    return tag_of(value);
}
std::string_view wire_tag(EntryKindTag value) {
    return tag_of(value);
}
std::string_view wire_tag(InputDeviceType value) {
    return tag_of(value);
}
std::string_view wire_tag(ErrorCode value) {
    return tag_of(value);
}
std::string_view variant_name(DisplayMode value) {
    return name_of(value);
}
std::string_view variant_name(WarningSeverity value) {
    return name_of(value);
}
std::string_view variant_name(SessionState value) {
    return name_of(value);
}
std::string_view variant_name(EntryKindTag value) {
    return name_of(value);
}
std::string_view variant_name(InputDeviceType value) {
    return name_of(value);
}
std::string_view variant_name(ErrorCode value) {
    return name_of(value);
}

Json to_value(DisplayMode mode) {
    return Json(std::string(wire_tag(mode)));
}

} // namespace quorvane::api
