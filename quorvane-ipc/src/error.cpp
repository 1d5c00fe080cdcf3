/*
 * Builds the four IpcError alternatives and renders them as user text, debug text or a cause.
 * io_text is shared by every renderer, so a set detail replaces the system message consistently.
 */
#include "quorvane/ipc/error.hpp"

#include <fmt/format.h>
#include <quorvane/util/ids.hpp>

namespace quorvane::ipc {
namespace {

// An ENOENT code with no detail gives the system's "No such file or directory"; a detail such as
// "line too long" is used as it stands.
std::string io_text(const IpcError::Io& io) {
    return io.detail.empty() ? io.code.message() : io.detail;
}

} // namespace

IpcError IpcError::io(std::error_code code, std::string detail) {
    return IpcError{Io{code, std::move(detail)}};
}

IpcError IpcError::json(api::ReadError error) {
    return IpcError{Json{std::move(error)}};
}

IpcError IpcError::connection_closed() {
    return IpcError{ConnectionClosed{}};
}

IpcError IpcError::server_error(std::string message) {
    return IpcError{ServerError{std::move(message)}};
}

std::string IpcError::to_string() const {
    struct Visitor {
        std::string operator()(const Io& io) const { return "IO error: " + io_text(io); }
        std::string operator()(const Json& json) const {
            return "JSON error: " + json.error.to_string();
        }
        std::string operator()(const ConnectionClosed&) const { return "Connection closed"; }
        std::string operator()(const ServerError& server) const {
            return "Server error: " + server.message;
        }
    };
    return std::visit(Visitor{}, value_);
}

std::string IpcError::to_debug_string() const {
    struct Visitor {
        std::string operator()(const Io& io) const {
            // "Custom" marks an Io that carries its own detail, "Os" one that uses the system
            // text; the code's integer value is printed either way, and the doubled braces print
            // as literal braces.
            return fmt::format("Io({} {{ code: {}, message: {} }})",
                               io.detail.empty() ? "Os" : "Custom", io.code.value(),
                               util::debug_quote(io_text(io)));
        }
        std::string operator()(const Json& json) const {
            return fmt::format("Json(ReadError {{ message: {}, line: {}, column: {} }})",
                               util::debug_quote(json.error.message), json.error.line,
                               json.error.column);
        }
        std::string operator()(const ConnectionClosed&) const { return "ConnectionClosed"; }
        std::string operator()(const ServerError& server) const {
            return "ServerError(" + util::debug_quote(server.message) + ")";
        }
    };
    return std::visit(Visitor{}, value_);
}

// ConnectionClosed and ServerError have no underlying error, so they give none.
std::optional<std::string> IpcError::cause() const {
    if (const auto* io = std::get_if<Io>(&value_)) {
        return io_text(*io);
    }
    if (const auto* json = std::get_if<Json>(&value_)) {
        return json->error.to_string();
    }
    return std::nullopt;
}

} // namespace quorvane::ipc
