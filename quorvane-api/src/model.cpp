// Field tables of every record and union, and the reading entry points.
#include "model_desc.hpp"

#include <quorvane/api/commands.hpp>
#include <quorvane/api/events.hpp>
#include <quorvane/api/types.hpp>

namespace quorvane::api {

namespace {

// Reads the value first and calls src.finish() only if that succeeds, so either failure returns
// the same src.error(); out starts value-initialized, so the caller never sees a partly read T.
template <class T> std::expected<T, ReadError> read_text(std::string_view text) {
    detail::TextSource src(text);
    T out{};
    if (!detail::read_value(src, out) || !src.finish()) {
        return std::unexpected(src.error());
    }
    return out;
}

// Same as read_text, but it reads from a Json value that is already parsed, so there is no
// finish() step after read_value.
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

// Every event built here carries api_version 1 and the current util::now() time, so callers supply
// only the payload.
Event Event::create(EventPayload payload) {
    return Event{1, util::now(), std::move(payload)};
}

Json to_value(DisplayMode mode) {
    constexpr auto& tags = detail::Enum<DisplayMode>::tags;
    const auto i = static_cast<std::size_t>(mode);
    // tags is indexed by the enumerator's integer value. A value of 1 yields "mirror", and a value
    // of 3 or more is past the end of the three tags and becomes an empty string rather than an
    // out-of-range read.
    return Json(i < tags.size() ? std::string(tags[i]) : std::string());
}

} // namespace quorvane::api
