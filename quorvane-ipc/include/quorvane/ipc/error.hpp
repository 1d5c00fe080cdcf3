#pragma once

// The one error type of every daemon client operation.

#include <expected>
#include <optional>
#include <quorvane/api/types.hpp>
#include <string>
#include <system_error>
#include <variant>

namespace quorvane::ipc {

class IpcError {
public:
    // The system's I/O error: a failed connect, read or write, a reply line that is not UTF-8
    // or is too long, an expired deadline.
    struct Io {
        std::error_code code;
        // Replaces the code's own text when set ("line too long").
        std::string detail;
        bool operator==(const Io&) const = default;
    };
    // The JSON reader's error: a line that is not a valid reply or event, or an "ok" value that
    // does not read as the expected type.
    struct Json {
        api::ReadError error;
        bool operator==(const Json&) const = default;
    };
    // The stream ended before any byte of a reply or event line.
    struct ConnectionClosed {
        bool operator==(const ConnectionClosed&) const = default;
    };
    // An "err" reply; its message (the code is dropped).
    struct ServerError {
        std::string message;
        bool operator==(const ServerError&) const = default;
    };

    using Variant = std::variant<Io, Json, ConnectionClosed, ServerError>;

    IpcError(Io value) : value_(std::move(value)) {}
    IpcError(Json value) : value_(std::move(value)) {}
    IpcError(ConnectionClosed value) : value_(value) {}
    IpcError(ServerError value) : value_(std::move(value)) {}

    static IpcError io(std::error_code code, std::string detail = {});
    static IpcError json(api::ReadError error);
    static IpcError connection_closed();
    static IpcError server_error(std::string message);

    template <class T> bool is() const { return std::holds_alternative<T>(value_); }
    template <class T> const T* get_if() const { return std::get_if<T>(&value_); }

    // "IO error: {}", "JSON error: {}", "Connection closed" or "Server error: {}".
    std::string to_string() const;
    // The variant's name and, for the three that carry something, that value's debug rendering
    // in parentheses: Io(Os { code: 2, message: "No such file or directory" }),
    // Json(ReadError { message: "...", line: 1, column: 1 }), ConnectionClosed,
    // ServerError("no mixer").
    std::string to_debug_string() const;
    // The text of the underlying error: the I/O error for Io, the JSON reader's error for Json;
    // none for the other two.
    std::optional<std::string> cause() const;

    bool operator==(const IpcError&) const = default;

private:
    Variant value_;
};

template <class T> using IpcResult = std::expected<T, IpcError>;

} // namespace quorvane::ipc
