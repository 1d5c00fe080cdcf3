/*
 * Parses filter directives and decides whether a level and target pass. The text is split on
 * commas, each trimmed part becomes either a default directive or a target with a level, and
 * Filter::add stores it while raising max_ to the most verbose level seen. parse reports only the
 * first bad part; parse_lenient records a notice for each bad part and adds an ERROR default when
 * none is given. enabled rejects anything above max_, then uses the covering directive with the
 * longest target, falling back to the last default.
 */
#include "quorvane/hud/logging.hpp"
#include "rank.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fmt/format.h>

namespace quorvane::hud::log {
namespace {

using detail::level_rank;

std::string_view trim(std::string_view text) {
    // Only space, tab, newline and carriage return are trimmed.
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<LevelFilter> parse_level(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, LevelFilter>, 6> kNames{{
        {"off", LevelFilter::Off},
        {"error", LevelFilter::Error},
        {"warn", LevelFilter::Warn},
        {"info", LevelFilter::Info},
        {"debug", LevelFilter::Debug},
        {"trace", LevelFilter::Trace},
    }};
    for (const auto& [name, level] : kNames) {
        // Only the input character is lowered, and the table names are lowercase, so "WARN" and
        // "Warn" both match "warn".
        if (text.size() == name.size() &&
            std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            return level;
        }
    }
    return std::nullopt;
}

// A target is a module path: identifiers joined by "::".
bool valid_target(std::string_view text) {
    // An empty target is invalid, so a directive such as "=info" fails.
    if (text.empty()) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        // Each "::"-separated segment must be an identifier: "a::b" passes, "a::" has an empty
        // last segment, and "a:::b" leaves ":b", whose first character fails.
        const std::size_t sep = text.find("::", start);
        const std::string_view segment = text.substr(
            start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
        if (segment.empty()) {
            return false;
        }
        const auto first = static_cast<unsigned char>(segment.front());
        if (!(std::isalpha(first) || first == '_')) {
            return false;
        }
        for (char c : segment) {
            const auto u = static_cast<unsigned char>(c);
            if (!(std::isalnum(u) || u == '_')) {
                return false;
            }
        }
        if (sep == std::string_view::npos) {
            return true;
        }
        // Skips the two characters of the separator.
        start = sep + 2;
    }
}

std::expected<Directive, std::string> parse_directive(std::string_view text) {
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        // A bare word is tried as a level first, so a target that is spelled like a level, such as
        // "info", is read as a level.
        if (auto level = parse_level(text)) {
            return Directive{std::nullopt, *level};
        }
        if (valid_target(text)) {
            return Directive{std::string(text), LevelFilter::Trace};
        }
        return std::unexpected(fmt::format("\"{}\" is neither a level nor a target", text));
    }
    // Only the first '=' splits the text, so "app=info=x" leaves the level text "info=x", which
    // fails; spaces around '=' are trimmed.
    const std::string_view target = trim(text.substr(0, eq));
    const std::string_view level_text = trim(text.substr(eq + 1));
    if (!valid_target(target)) {
        return std::unexpected(fmt::format("\"{}\" is not a valid target", target));
    }
    auto level = parse_level(level_text);
    if (!level) {
        return std::unexpected(fmt::format("\"{}\" is not a valid level", level_text));
    }
    return Directive{std::string(target), *level};
}

template <class OnDirective, class OnError>
void for_each_directive(std::string_view text, OnDirective on_directive, OnError on_error) {
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view part = trim(text.substr(0, comma));
        // Empty parts are skipped, so "info,,app" and a trailing comma parse without error; the
        // final part is handled once no comma is left.
        if (!part.empty()) {
            auto directive = parse_directive(part);
            if (directive) {
                on_directive(std::move(*directive));
            } else {
                on_error(part, directive.error());
            }
        }
        if (comma == std::string_view::npos) {
            return;
        }
        text.remove_prefix(comma + 1);
    }
}

bool covers(std::string_view directive_target, std::string_view target) {
    // The match must end at a "::" boundary: "quorvane_hud" covers "quorvane_hud::app" and itself,
    // but not "quorvane_hudx".
    return target.starts_with(directive_target) &&
           (target.size() == directive_target.size() ||
            target.substr(directive_target.size()).starts_with("::"));
}

} // namespace

std::string_view level_label(Level level) {
    switch (level) {
    case Level::Trace:
        return "TRACE";
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return " INFO";
    case Level::Warn:
        return " WARN";
    case Level::Error:
        return "ERROR";
    }
    // Reached only for a value outside the enumeration.
    return "ERROR";
}

void Filter::add(Directive directive) {
    // Relies on LevelFilter being ordered from Off to Trace, so max_ ends up as the most verbose
    // level of any directive.
    max_ = std::max(max_, directive.level);
    directives_.push_back(std::move(directive));
}

std::expected<Filter, std::string> Filter::parse(std::string_view text) {
    Filter filter;
    std::optional<std::string> error;
    for_each_directive(
        text, [&](Directive d) { filter.add(std::move(d)); },
        [&](std::string_view part, const std::string& why) {
            // Only the first bad part is reported; later parts are still parsed, but the whole
            // filter is discarded.
            if (!error) {
                error = fmt::format("invalid log directive \"{}\": {}", part, why);
            }
        });
    if (error) {
        return std::unexpected(std::move(*error));
    }
    return filter;
}

Filter Filter::parse_lenient(std::string_view text, std::vector<std::string>& notices) {
    Filter filter;
    for_each_directive(
        text, [&](Directive d) { filter.add(std::move(d)); },
        [&](std::string_view part, const std::string& why) {
            notices.push_back(fmt::format("ignoring invalid log directive \"{}\": {}", part, why));
        });
    // An explicit default such as "off" counts, so no ERROR default is added and the text can
    // still switch everything off.
    const bool has_default = std::any_of(filter.directives_.begin(), filter.directives_.end(),
                                         [](const Directive& d) { return !d.target; });
    if (!has_default) {
        filter.add(Directive{std::nullopt, LevelFilter::Error});
    }
    return filter;
}

bool Filter::enabled(Level level, std::string_view target) const {
    // Levels above every directive's limit are dropped without scanning the directives.
    if (level_rank(level) > level_rank(max_)) {
        return false;
    }
    const Directive* best = nullptr;
    std::size_t best_len = 0;
    for (const Directive& d : directives_) {
        if (!d.target) {
            // A targeted match is never replaced by a default; among defaults the last one wins.
            if (best == nullptr || !best->target) {
                best = &d;
            }
            continue;
        }
        if (covers(*d.target, target) &&
            (best == nullptr || !best->target || d.target->size() >= best_len)) {
            best = &d;
            best_len = d.target->size();
        }
    }
    // When no directive applies, for example when only other targets are named and no default is
    // given, the statement is dropped.
    return best != nullptr && level_rank(level) <= level_rank(best->level);
}

Filter select_filter(std::optional<std::string_view> env_value, std::string_view log_level_text,
                     std::vector<std::string>& notices) {
    // A set but invalid variable falls through without any notice, and the --log-level text is
    // read leniently instead.
    if (env_value) {
        if (auto filter = Filter::parse(*env_value)) {
            return std::move(*filter);
        }
    }
    return Filter::parse_lenient(log_level_text, notices);
}

} // namespace quorvane::hud::log
