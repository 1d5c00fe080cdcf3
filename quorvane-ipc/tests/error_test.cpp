/*
 * Checks how each kind of IpcError renders, by running one parameterized test over a table of
 * cases. Each ErrorCase pairs a built error with its expected plain text, debug text and optional
 * cause. The test compares all three at once, so a row pins down every rendering of one error.
 * PrintTo and the name generator make gtest report each row under its own name.
 */
#include "quorvane/ipc/error.hpp"

#include <gtest/gtest.h>
#include <string>

namespace quorvane::ipc {
namespace {

// One table row; cause is nullopt for connection_closed and server_error, the kinds built here
// without an underlying error.
struct ErrorCase {
    const char* name;
    IpcError error;
    std::string text;
    std::string debug;
    std::optional<std::string> cause;
};

// gtest finds this through argument-dependent lookup when it prints a failing parameter; printing
// only the name keeps failure messages short.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class IpcErrorRendering : public testing::TestWithParam<ErrorCase> {};

TEST_P(IpcErrorRendering, TextDebugAndCause) {
    const auto& c = GetParam();
    EXPECT_EQ(c.error.to_string(), c.text);
    EXPECT_EQ(c.error.to_debug_string(), c.debug);
    EXPECT_EQ(c.error.cause(), c.cause);
}

// With a detail string, the detail replaces the system message in both text and cause, and the
// debug form switches from Os to Custom. The last row shows that to_string passes quotes,
// backslashes and the newline through untouched while the debug form escapes them.
INSTANTIATE_TEST_SUITE_P(
    Table, IpcErrorRendering,
    testing::Values(
        ErrorCase{"io_system_error",
                  IpcError::io(std::make_error_code(std::errc::no_such_file_or_directory)),
                  "IO error: No such file or directory",
                  R"(Io(Os { code: 2, message: "No such file or directory" }))",
                  "No such file or directory"},
        ErrorCase{
            "io_with_detail",
            IpcError::io(std::make_error_code(std::errc::illegal_byte_sequence), "line too long"),
            "IO error: line too long", R"(Io(Custom { code: 84, message: "line too long" }))",
            "line too long"},
        ErrorCase{"json", IpcError::json(api::ReadError{"expected value", 1, 1}),
                  "JSON error: " + api::ReadError{"expected value", 1, 1}.to_string(),
                  R"(Json(ReadError { message: "expected value", line: 1, column: 1 }))",
                  api::ReadError{"expected value", 1, 1}.to_string()},
        ErrorCase{"connection_closed", IpcError::connection_closed(), "Connection closed",
                  "ConnectionClosed", std::nullopt},
        ErrorCase{"server_error", IpcError::server_error("volume is locked"),
                  "Server error: volume is locked", R"(ServerError("volume is locked"))",
                  std::nullopt},
        ErrorCase{"server_error_escaped_in_debug_only", IpcError::server_error("say \"hi\"\\\n"),
                  "Server error: say \"hi\"\\\n", R"(ServerError("say \"hi\"\\\n"))",
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorvane::ipc
