// The request/response envelope of the daemon exchange.
#pragma once

#include <cstdint>
#include <expected>
#include <quorvane/api/types.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace quorvane::api {

// The one record this program writes: {"request_id":..,"api_version":..,"method":..,"params":..}
struct Request {
    std::uint64_t request_id = 0;
    std::uint32_t api_version = 1;
    std::string method;
    Json params;

    // Compact JSON, keys in the order above, object keys of params in ascending byte order.
    // Never fails; invalid UTF-8 in the strings is written through unchanged.
    std::string to_json() const;
    bool operator==(const Request&) const = default;
};

enum class ErrorCode {
    InvalidRequest,
    MethodNotFound,
    InvalidParams,
    NotFound,
    BadRequest,
    Forbidden,
    Conflict,
    Unprocessable,
    Internal,
    PermissionDenied,
    RateLimited,
};

struct ErrorInfo {
    ErrorCode code = ErrorCode::Internal;
    std::string message;
    bool operator==(const ErrorInfo&) const = default;
};

// {"ok": any} or {"err": ErrorInfo}
struct ResponseResult {
    struct Ok {
        Json value;
        bool operator==(const Ok&) const = default;
    };
    struct Err {
        ErrorInfo error;
        bool operator==(const Err&) const = default;
    };
    std::variant<Ok, Err> value;
    bool operator==(const ResponseResult&) const = default;
};

struct Response {
    std::uint64_t request_id = 0;
    std::uint32_t api_version = 0;
    ResponseResult result;

    // Reads one reply line (without its line ending).
    static std::expected<Response, ReadError> from_json(std::string_view text);
    bool operator==(const Response&) const = default;
};

std::string to_debug_string(ErrorCode value);
std::string to_debug_string(const ErrorInfo& value);

} // namespace quorvane::api
