#include <cstdlib>
#include <optional>
#include <quorvane/util/paths.hpp>
#include <quorvane/util/utf8.hpp>
#include <string>
#include <string_view>

namespace quorvane::util {

namespace {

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
