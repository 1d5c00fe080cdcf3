// Where the daemon's socket is when no path was given. Reads the environment only.
#pragma once

#include <filesystem>

namespace quorvane::util {

// QUORVANE_SOCKET when set and valid UTF-8, else socket_path_without_env().
std::filesystem::path default_socket_path();

// $XDG_RUNTIME_DIR/quorvaned/quorvaned.sock, else /tmp/quorvaned-$USER/quorvaned.sock
// (USER "unknown" when unset or not valid UTF-8).
std::filesystem::path socket_path_without_env();

} // namespace quorvane::util
