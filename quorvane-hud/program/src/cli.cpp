/*
 * Turns the bar's argument list into Args with CLI11, reporting --help or any parse error as an
 * exit status instead of Args. The height is taken as text and checked by parse_i32 inside a
 * validator, then converted again once parsing has succeeded. QUORVANE_SOCKET fills --socket
 * through the parser's own environment lookup, with one extra check afterwards for an empty value.
 */
#include "quorvane/hud/program/cli.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdlib>

namespace quorvane::hud {

namespace {

constexpr const char* kSocketEnv = "QUORVANE_SOCKET";

// Falls back to "quorvane-hud" when argv[0] is missing or empty, or when its filename part is
// empty: "/usr/bin/" has an empty filename.
std::string program_name(int argc, const char* const* argv) {
    if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
        auto name = std::filesystem::path(argv[0]).filename().string();
        if (!name.empty()) {
            return name;
        }
    }
    return "quorvane-hud";
}

} // namespace

// from_chars accepts a leading '-' but not '+', so a single '+' is stripped first and a second
// sign ("+-5", "++5") is refused. Trailing text ("48px") or an out-of-range value ("2147483648")
// also gives none.
std::optional<std::int32_t> parse_i32(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::expected<Args, int> parse_args(int argc, const char* const* argv, std::ostream& out,
                                    std::ostream& err) {
    CLI::App app{"GTK4 layer-shell HUD for quorvaned", "quorvane-hud"};
    app.name(program_name(argc, argv));

    std::string socket;
    std::string log_level = "info";
    std::string anchor = "top";
    // Kept as text so that the I32 validator, not CLI11's own integer conversion, decides what a
    // valid height is.
    std::string height_text = "48";

    auto* socket_opt =
        app.add_option("-s,--socket", socket,
                       "Socket path for quorvaned connection (or set QUORVANE_SOCKET env var)")
            ->type_name("SOCKET")
            ->envname(kSocketEnv)
            ->check(CLI::Validator(
                [](std::string& value) {
                    return value.empty() ? std::string("the socket path must not be empty")
                                         : std::string();
                },
                "", "NONEMPTY"));
    app.add_option("-l,--log-level", log_level, "Log level")
        ->type_name("LOG_LEVEL")
        ->default_str("info");
    app.add_option("-a,--anchor", anchor, "Anchor position (top, bottom)")
        ->type_name("ANCHOR")
        ->default_str("top");
    app.add_option("--height", height_text, "Height of the HUD bar in pixels")
        ->type_name("HEIGHT")
        ->default_str("48")
        ->check(CLI::Validator(
            [](std::string& value) {
                return parse_i32(value) ? std::string()
                                        : "'" + value + "' is not a signed 32-bit integer";
            },
            "", "I32"));

    try {
        // CLI11 wants a mutable-looking argv; it never writes through it.
        app.parse(argc, const_cast<char**>(argv));
        // A count of zero means neither the flag nor a non-empty environment value supplied a
        // socket.
        if (socket_opt->count() == 0) {
            // An empty QUORVANE_SOCKET is passed over by the parser itself; treat it as the
            // invalid value it is instead of silently using the default path.
            const char* env = std::getenv(kSocketEnv);
            if (env != nullptr && env[0] == '\0') {
                throw CLI::ValidationError(std::string("--socket: ") + kSocketEnv +
                                           " is set but empty");
            }
        }
    } catch (const CLI::ParseError& e) {
        // app.exit writes the help text (status 0) or the error message; every nonzero status is
        // reported as 2.
        int status = app.exit(e, out, err);
        return std::unexpected(status == 0 ? 0 : kExitUsageError);
    }

    Args args;
    // The validator rejects an empty value, so socket is empty only when none was given, and
    // args.socket then stays unset.
    if (!socket.empty()) {
        args.socket = std::filesystem::path(socket);
    }
    args.log_level = std::move(log_level);
    args.anchor = std::move(anchor);
    // The validator has already accepted this text, so the fallback of 48 is never expected to
    // apply.
    args.height = parse_i32(height_text).value_or(48);
    return args;
}

} // namespace quorvane::hud
