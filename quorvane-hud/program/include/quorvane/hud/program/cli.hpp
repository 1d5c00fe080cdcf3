#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace quorvane::hud {

// The command-line options of the bar.
struct Args {
    std::optional<std::filesystem::path> socket; // event connection path; none: default rule
    std::string log_level;                       // filter directives for the logger
    std::string anchor;                          // "bottom" selects the bottom edge, else top
    std::int32_t height = 48;                    // bar height in logical pixels at scale 1.0
};

inline constexpr int kExitUsageError = 2;

// Parses the whole process argument list (argv[0] is the program name). On --help the help
// text goes to `out` and the result is the exit status 0; on a parse error the message goes
// to `err` and the result is the exit status 2. When --socket is absent, QUORVANE_SOCKET is
// read from the environment; set but empty it is a parse error.
std::expected<Args, int> parse_args(int argc, const char* const* argv, std::ostream& out,
                                    std::ostream& err);

// Reads a signed 32-bit decimal integer (optional leading sign, digits only).
std::optional<std::int32_t> parse_i32(std::string_view text);

} // namespace quorvane::hud
