// Feeds arbitrary bytes to every reader of the wire model: events and replies from text, and the
// record conversions from the generic value of the same bytes when they parse as JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <quorvane/api/commands.hpp>
#include <quorvane/api/events.hpp>
#include <string>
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

// Accepts what the library accepts and remembers where it refused a number as too large for a
// double (error 406), which is valid JSON all the same.
struct Acceptor {
    std::size_t overflow_end = 0;
    std::size_t overflow_size = 0;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(Json::string_t&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& error) {
        if (error.id == 406) {
            overflow_end = position;
            overflow_size = token.size();
        }
        return false;
    }
};

// The library's reading of the text as a generic value, discarded when it is not JSON. Each
// number beyond a double's range is first replaced by 0, padded with spaces, so that the text
// after it is still checked.
Json reference_value(std::string text) {
    for (;;) {
        Acceptor acceptor;
        if (Json::sax_parse(text, &acceptor)) {
            return Json::parse(text, nullptr, /*allow_exceptions=*/false);
        }
        if (acceptor.overflow_size == 0 || acceptor.overflow_end < acceptor.overflow_size ||
            acceptor.overflow_end > text.size()) {
            return Json(Json::value_t::discarded);
        }
        text.replace(acceptor.overflow_end - acceptor.overflow_size, acceptor.overflow_size,
                     "0" + std::string(acceptor.overflow_size - 1, ' '));
    }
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

    const Json value = reference_value(std::string(text));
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
