#include <cstdlib>
#include <optional>
#include <quorvane/util/paths.hpp>
#include <string>
#include <string_view>

namespace quorvane::util {

namespace {

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i < len) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xc0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3f);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10ffff))) {
            return false;
        }
        i += len;
    }
    return true;
}

// The variable's value when it is set and valid UTF-8; a value that is not is treated as unset.
std::optional<std::string> utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string text(value);
    if (!is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::filesystem::path default_socket_path() {
    if (auto socket = utf8_env("QUORVANE_SOCKET")) {
        return std::filesystem::path(*socket);
    }
    return socket_path_without_env();
}

std::filesystem::path socket_path_without_env() {
    if (auto runtime_dir = utf8_env("XDG_RUNTIME_DIR")) {
        return std::filesystem::path(*runtime_dir) / "quorvaned" / "quorvaned.sock";
    }
    const std::string user = utf8_env("USER").value_or("unknown");
    return std::filesystem::path("/tmp/quorvaned-" + user) / "quorvaned.sock";
}

} // namespace quorvane::util
