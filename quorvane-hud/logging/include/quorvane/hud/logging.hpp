// The HUD's logger: levelled, per-target filtered lines on standard output.
//
// Line format (one line per statement, written whole with a single write and
// never buffered, so a journal reading a pipe sees it at once):
//
//   2024-05-01T12:34:56.123456Z  INFO quorvane_hud::app: Applying HUD scale factor=1.0 height=48
//   ^ RFC 3339 UTC, 6 digits    ^ level right-aligned in 5 columns
//                                     ^ target, ": ", message, then " key=value" per field
//
// With colours (the default unless NO_COLOR is set to a non-empty value) the
// timestamp and the "target:" part are dimmed and the level is coloured.
//
// Filter directives, comma separated: `level`, `target` or `target=level`, with
// the levels off, error, warn, info, debug and trace in any letter case. A
// directive for a target also covers the targets below it ("quorvane_hud"
// covers "quorvane_hud::app"); the most specific directive wins, and among
// equally specific ones the last. A bare `target` enables every level for it.
// A statement that no directive enables is dropped.
//
// Statements are written with the QLOG_* macros. When the level or target is
// filtered out, the arguments are not evaluated and no message is built.
#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <expected>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvane::hud::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// The targets of the program's own modules.
inline constexpr std::string_view kMain = "quorvane_hud";
inline constexpr std::string_view kApp = "quorvane_hud::app";
inline constexpr std::string_view kVolume = "quorvane_hud::volume";
inline constexpr std::string_view kBrightness = "quorvane_hud::brightness";

// The level as it appears in a line, right-aligned in five characters
// ("TRACE", "DEBUG", " INFO", " WARN", "ERROR").
std::string_view level_label(Level level);

// How much a directive lets through, from nothing to everything.
enum class LevelFilter { Off, Error, Warn, Info, Debug, Trace };

struct Directive {
    std::optional<std::string> target; // none: the default for every target
    LevelFilter level;
};

class Filter {
public:
    // A filter with no directives lets nothing through.
    Filter() = default;

    // Reads the whole text; any directive that does not parse makes it fail,
    // with a message naming that directive. Empty parts are ignored, so an
    // empty text is a valid filter that switches all logging off.
    static std::expected<Filter, std::string> parse(std::string_view text);

    // Reads the text leniently: each directive that does not parse is skipped
    // and described in `notices`. When the text gives no default (target-less)
    // directive, one at ERROR is added, so errors always get through.
    static Filter parse_lenient(std::string_view text, std::vector<std::string>& notices);

    bool enabled(Level level, std::string_view target) const;
    // The most verbose level that any directive lets through.
    LevelFilter max_level() const { return max_; }

private:
    void add(Directive directive);

    std::vector<Directive> directives_;
    LevelFilter max_ = LevelFilter::Off;
};

// Picks the filter as start-up does: the filter variable's text when it is set
// and valid as a whole (no message otherwise), else the --log-level text read
// leniently. `notices` receives the lenient reader's notices.
Filter select_filter(std::optional<std::string_view> env_value, std::string_view log_level_text,
                     std::vector<std::string>& notices);

// Name of the environment variable that holds the filter directives.
inline constexpr const char* kFilterVariable = "QUORVANE_HUD_LOG";

// Installs the process logger writing to standard output: filter from
// QUORVANE_HUD_LOG when set and valid, else from `log_level_text` (each skipped
// directive noted on standard error); colours unless NO_COLOR is non-empty.
// The logger also becomes spdlog's default logger (named "quorvane_hud"), so
// plain spdlog calls come out in the same format. May be called again to
// replace the logger.
void install(std::string_view log_level_text);

// True when a statement at `level` for `target` would be written.
bool enabled(Level level, std::string_view target) noexcept;

// Formats one line (with its trailing newline) exactly as the logger writes it.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point time, bool colour);

// A structured field written after the message as " key=value".
template <class T> struct Field {
    std::string_view key;
    T value;
};

template <class T> Field<std::decay_t<T>> field(std::string_view key, T&& value) {
    return Field<std::decay_t<T>>{key, std::forward<T>(value)};
}

// Shortest text that reads back to the same double, with a decimal point for
// whole numbers ("1.0", "1.5", "10.0"); exponent form outside 1e-4..1e16
// ("1e20", "1e-7"); "NaN", "inf" and "-inf" for the non-finite values.
std::string format_float(double value);

namespace detail {

template <class T> struct IsField : std::false_type {};
template <class T> struct IsField<Field<T>> : std::true_type {};
template <class T> inline constexpr bool is_field_v = IsField<std::remove_cvref_t<T>>::value;

template <class... Ts> struct TypeList {};

template <class List, class... Ts> struct DropFields;
template <class... Kept> struct DropFields<TypeList<Kept...>> {
    using type = fmt::format_string<Kept...>;
};
template <class... Kept, class T, class... Rest>
struct DropFields<TypeList<Kept...>, T, Rest...>
    : std::conditional_t<is_field_v<T>, DropFields<TypeList<Kept...>, Rest...>,
                         DropFields<TypeList<Kept..., T>, Rest...>> {};

template <class... Args> constexpr bool fields_trail() {
    bool seen_field = false;
    bool ok = true;
    ((seen_field = seen_field || is_field_v<Args>, ok = ok && (is_field_v<Args> || !seen_field)),
     ...);
    return ok;
}

// A format string checked at compile time against the arguments that are not
// fields.
template <class... Args> struct CheckedFormat {
    template <class S>
    requires std::is_convertible_v<const S&, std::string_view>
    consteval CheckedFormat(const S& text) : str(check(text)) {
        static_assert(fields_trail<Args...>(), "log fields must follow the format arguments");
    }
    template <class S> static consteval std::string_view check(const S& text) {
        using Checked = typename DropFields<TypeList<>, Args...>::type;
        (void)Checked(text); // fails to compile when the text does not fit the arguments
        return std::string_view(text);
    }
    std::string_view str;
};

template <class T> void append_value(std::string& out, const T& value) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<V>) {
        out += format_float(static_cast<double>(value));
    } else if constexpr (std::is_integral_v<V>) {
        char buf[32];
        auto res = std::to_chars(buf, buf + sizeof buf, value);
        out.append(buf, res.ptr);
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        out += std::string_view(value);
    } else {
        fmt::format_to(std::back_inserter(out), "{}", value);
    }
}

template <class T> auto as_format_arg(const T& arg) {
    if constexpr (is_field_v<T>) {
        return std::tuple<>();
    } else {
        return std::tuple<const T&>(arg);
    }
}

template <class T> void append_if_field(std::string& out, const T& arg) {
    if constexpr (is_field_v<T>) {
        out += ' ';
        out += arg.key;
        out += '=';
        append_value(out, arg.value);
    }
}

// Writes a finished message to the installed logger.
void write(Level level, std::string_view target, std::string message);

template <class... Args>
void emit(Level level, std::string_view target, CheckedFormat<std::type_identity_t<Args>...> format,
          const Args&... args) {
    auto format_args = std::tuple_cat(as_format_arg(args)...);
    std::string message = std::apply(
        [&](const auto&... a) { return fmt::vformat(format.str, fmt::make_format_args(a...)); },
        format_args);
    (append_if_field(message, args), ...);
    write(level, target, std::move(message));
}

} // namespace detail
} // namespace quorvane::hud::log

// Each macro takes the target, a fmt-style format string, its arguments, then
// any log::field(...) values. Nothing after the target is evaluated when the
// statement is filtered out.
#define QLOG_AT(level_, target_, ...)                                                              \
    do {                                                                                           \
        const ::std::string_view qlog_target_{target_};                                            \
        if (::quorvane::hud::log::enabled(level_, qlog_target_)) {                                 \
            ::quorvane::hud::log::detail::emit(level_, qlog_target_, __VA_ARGS__);                 \
        }                                                                                          \
    } while (false)

#define QLOG_ERROR(target, ...) QLOG_AT(::quorvane::hud::log::Level::Error, target, __VA_ARGS__)
#define QLOG_WARN(target, ...) QLOG_AT(::quorvane::hud::log::Level::Warn, target, __VA_ARGS__)
#define QLOG_INFO(target, ...) QLOG_AT(::quorvane::hud::log::Level::Info, target, __VA_ARGS__)
#define QLOG_DEBUG(target, ...) QLOG_AT(::quorvane::hud::log::Level::Debug, target, __VA_ARGS__)
#define QLOG_TRACE(target, ...) QLOG_AT(::quorvane::hud::log::Level::Trace, target, __VA_ARGS__)
