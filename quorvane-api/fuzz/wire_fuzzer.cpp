// Feeds arbitrary bytes to every reader of the wire model: events and replies from text, and the
// record conversions from the generic value of the same bytes when they parse as JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <quorvane/api/commands.hpp>
#include <quorvane/api/events.hpp>
#include <string_view>

using namespace quorvane::api;

namespace {

void convert_all(const Json& value) {
    if (auto v = VolumeInfo::from_value(value)) {
        (void)to_debug_string(*v);
    }
    if (auto b = BrightnessInfo::from_value(value)) {
        (void)to_debug_string(*b);
    }
    if (auto d = DisplayState::from_value(value)) {
        (void)to_debug_string(*d);
    }
    if (auto s = ServiceStateSnapshot::from_value(value)) {
        (void)to_debug_string(*s);
    }
    (void)hud_scale_from_value(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto event = Event::from_json(text);
    if (event) {
        (void)event->to_debug_string();
    } else {
        (void)event.error().to_string();
    }

    const auto response = Response::from_json(text);
    if (response) {
        if (const auto* ok = std::get_if<ResponseResult::Ok>(&response->result.value)) {
            convert_all(ok->value);
            (void)Request{response->request_id, 1, "echo", ok->value}.to_json();
        }
    }

    const Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        // The strict text reader never accepts what is not JSON.
        if (event || response) {
            std::abort();
        }
    } else {
        convert_all(value);
        (void)Request{1, 1, std::string(text), value}.to_json();
    }
    return 0;
}
