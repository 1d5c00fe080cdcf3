/*
 * Every reader here (the from_value and from_json functions and hud_scale_from_value) returns a
 * ReadError from not_ready and never a value. The writing side does produce output:
 * Request::to_json builds the envelope through the JSON library, and to_value maps each
 * DisplayMode to its tag string.
 */
#include <quorvane/api/commands.hpp>
#include <quorvane/api/events.hpp>
#include <quorvane/api/types.hpp>

namespace quorvane::api {

namespace {
// Line and column are zero because the error is not tied to any position in the input.
ReadError not_ready() {
    return ReadError{"reading not available yet", 0, 0};
}
} // namespace

std::string ReadError::to_string() const {
    return message;
}
std::expected<VolumeInfo, ReadError> VolumeInfo::from_value(const Json&) {
    return std::unexpected(not_ready());
}
std::expected<BrightnessInfo, ReadError> BrightnessInfo::from_value(const Json&) {
    return std::unexpected(not_ready());
}
std::expected<DisplayState, ReadError> DisplayState::from_value(const Json&) {
    return std::unexpected(not_ready());
}
std::expected<ServiceStateSnapshot, ReadError> ServiceStateSnapshot::from_value(const Json&) {
    return std::unexpected(not_ready());
}
std::expected<double, ReadError> hud_scale_from_value(const Json&) {
    return std::unexpected(not_ready());
}
std::expected<Response, ReadError> Response::from_json(std::string_view) {
    return std::unexpected(not_ready());
}
std::expected<Event, ReadError> Event::from_json(std::string_view) {
    return std::unexpected(not_ready());
}
// Stamps the event with api_version 1 and the time util::now() gives at the call.
Event Event::create(EventPayload payload) {
    return Event{1, util::now(), std::move(payload)};
}
std::string Event::to_debug_string() const {
    return "Event";
}
// dump(-1, ' ', false, replace) writes compact text with no indentation and leaves non-ASCII
// unescaped. Invalid UTF-8 is replaced rather than thrown on.
std::string Request::to_json() const {
    return Json{{"request_id", request_id},
                {"api_version", api_version},
                {"method", method},
                {"params", params}}
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}
Json to_value(DisplayMode mode) {
    switch (mode) {
    case DisplayMode::SingleInternal:
        return "single_internal";
    case DisplayMode::Mirror:
        return "mirror";
    case DisplayMode::ExternalOnly:
        return "external_only";
    }
    // Reached only for a value outside the three named modes, which then becomes JSON null.
    return nullptr;
}

} // namespace quorvane::api
