#pragma once

#include "quorvane/ipc/socket.hpp"
#include "temp_dir.hpp"

#include <expected>
#include <system_error>
#include <utility>

namespace quorvane::ipc::testing_support {

// Two connected streams, for tests of what one end writes and the other reads: `first` connected
// to a listener in a fresh temporary directory, `second` the end that the listener accepted. The
// socket file goes away with its directory; the connection lives on.
inline std::expected<std::pair<UnixStream, UnixStream>, std::error_code> connected_pair() {
    const TempDir dir;
    const auto path = dir.path() / "pair.sock";
    auto listener = UnixListener::bind(path);
    if (!listener) {
        return std::unexpected(listener.error());
    }
    auto connected = UnixStream::connect(path);
    if (!connected) {
        return std::unexpected(connected.error());
    }
    auto accepted = listener->accept();
    if (!accepted) {
        return std::unexpected(accepted.error());
    }
    return std::pair{std::move(*connected), std::move(*accepted)};
}

} // namespace quorvane::ipc::testing_support
