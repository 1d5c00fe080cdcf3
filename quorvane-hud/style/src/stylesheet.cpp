/*
 * Builds the bar's GTK stylesheet from the fixed template using plain string passes rather than a
 * CSS parser. build_stylesheet chains the passes in order. First, scale_px_literals multiplies
 * each integer px length through scaled_px. Next, remove_declarations drops the text-align
 * declarations. Last, only when gtk_supports_custom_properties is false, expand_custom_properties
 * deletes the :root blocks and writes each collected value in place of its var() reference. Each
 * pass takes a string_view and returns a new string, so calls share no state.
 */
#include "quorvane/hud/style/stylesheet.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <system_error>

namespace quorvane::hud {
namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_css_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trim_css(std::string_view s) {
    while (!s.empty() && is_css_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_css_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Collects the custom properties declared in one :root body ("--name: value; ...").
void collect_custom_properties(std::string_view body,
                               std::map<std::string, std::string, std::less<>>& out) {
    // A last declaration without ';' is taken whole and ends the loop. Pieces that do not start
    // with "--", including the empty ones left by ";;", are skipped.
    while (!body.empty()) {
        const std::size_t semi = body.find(';');
        const std::string_view decl = trim_css(body.substr(0, semi));
        body = semi == std::string_view::npos ? std::string_view{} : body.substr(semi + 1);
        if (!decl.starts_with("--")) {
            continue;
        }
        const std::size_t colon = decl.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        // Both sides are trimmed, so "--bg : rgba(1, 2, 3, 0.5)" stores the key "--bg" with the
        // value "rgba(1, 2, 3, 0.5)". A name declared again, in this or a later :root block,
        // replaces the earlier value.
        out.insert_or_assign(std::string(trim_css(decl.substr(0, colon))),
                             std::string(trim_css(decl.substr(colon + 1))));
    }
}

} // namespace

// NaN, including 0 x infinity, gives 0, and anything beyond int32 clamps to its ends, so the final
// cast only sees values strictly inside the range. For example, 15 x 1.5 = 22.5 rounds to 23.
std::int32_t scaled_px(double base, double factor) {
    const double product = base * factor;
    if (std::isnan(product)) {
        return 0;
    }
    const double rounded = std::round(product); // halves away from zero
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(rounded);
}

// Scales each maximal run of ASCII digits that is directly followed by "px". Other runs, such as
// those before %, em, s, '.' or a hex letter, are copied unchanged. A sign or decimal point is
// never part of a run, so at 1.5 "-8px" gives "-12px" and "1.5px" gives "1.8px".
std::string scale_px_literals(std::string_view text, double factor) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_ascii_digit(text[i])) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_ascii_digit(text[end])) {
            ++end;
        }
        const std::string_view run = text.substr(i, end - i);
        if (text.substr(end, 2) == "px") {
            double n = 0.0;
            const auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), n);
            if (ec == std::errc::result_out_of_range) {
                // Too many digits for a double: the value is beyond every finite length.
                n = std::numeric_limits<double>::infinity();
            }
            (void)ptr;
            out += std::to_string(scaled_px(n, factor));
            out += "px";
            i = end + 2;
        } else {
            out.append(run);
            i = end;
        }
    }
    return out;
}

// Works in two passes. The first removes each complete ":root ... { ... }" span while collecting
// its properties, so a var() written before the :root block still resolves. The second pass
// substitutes the references in the remaining text.
std::string expand_custom_properties(std::string_view css) {
    std::map<std::string, std::string, std::less<>> properties;
    std::string without_root;
    without_root.reserve(css.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t root = css.find(":root", pos);
        const std::size_t open = root == std::string_view::npos ? root : css.find('{', root);
        const std::size_t close = open == std::string_view::npos ? open : css.find('}', open);
        if (close == std::string_view::npos) {
            without_root.append(css.substr(pos));
            break;
        }
        without_root.append(css.substr(pos, root - pos));
        collect_custom_properties(css.substr(open + 1, close - open - 1), properties);
        pos = close + 1;
    }

    std::string out;
    out.reserve(without_root.size() + without_root.size() / 4);
    const std::string_view src = without_root;
    pos = 0;
    for (;;) {
        const std::size_t ref = src.find("var(", pos);
        if (ref == std::string_view::npos) {
            out.append(src.substr(pos));
            break;
        }
        const std::size_t close = src.find(')', ref);
        if (close == std::string_view::npos) {
            out.append(src.substr(pos));
            break;
        }
        out.append(src.substr(pos, ref - pos));
        // The name between "var(" and the first ')' is trimmed, so "var( --bg )" finds "--bg".
        // Substituted values are appended without being scanned again, and an unknown name keeps
        // its whole "var(...)" text.
        const std::string_view name = trim_css(src.substr(ref + 4, close - ref - 4));
        if (const auto it = properties.find(name); it != properties.end()) {
            out.append(it->second);
        } else {
            out.append(src.substr(ref, close + 1 - ref));
        }
        pos = close + 1;
    }
    return out;
}

// Drops a "property: value;" declaration together with the blanks before it. The name must stand
// at the start of the text, after '{' or after ';', and be followed, blanks aside, by ':' and
// later a ';'. For example, "a { text-align: right; color: red; }" becomes "a { color: red; }".
std::string remove_declarations(std::string_view css, std::string_view property) {
    std::string out;
    out.reserve(css.size());
    std::size_t pos = 0;
    std::size_t search = 0;
    for (;;) {
        const std::size_t at = css.find(property, search);
        if (at == std::string_view::npos) {
            break;
        }
        // A declaration starts the block or follows another one, blanks aside, and its name
        // is followed by blanks and a colon.
        std::size_t before = at;
        while (before > 0 && is_css_space(css[before - 1])) {
            --before;
        }
        std::size_t after = at + property.size();
        while (after < css.size() && is_css_space(css[after])) {
            ++after;
        }
        const bool starts = before == 0 || css[before - 1] == '{' || css[before - 1] == ';';
        const std::size_t semi = css.find(';', after);
        // A rejected hit resumes the search just past the name. So "-x-text-align" (preceded by
        // '-') and "text-align-last" (followed by '-') both survive, as does a declaration with no
        // ';' after it.
        if (!starts || after >= css.size() || css[after] != ':' || semi == std::string_view::npos) {
            search = at + property.size();
            continue;
        }
        out.append(css.substr(pos, before - pos));
        pos = semi + 1;
        search = pos;
    }
    out.append(css.substr(pos));
    return out;
}

// Scaling runs on the whole template before expansion, so px values inside :root are scaled
// whichever branch is taken, and text-align is gone from both results.
std::string build_stylesheet(double factor, bool custom_properties_supported) {
    std::string css =
        remove_declarations(scale_px_literals(kStylesheetTemplate, factor), "text-align");
    if (!custom_properties_supported) {
        css = expand_custom_properties(css);
    }
    return css;
}

// Returns true for GTK 4.16 or any later version and false for 4.14.
bool gtk_supports_custom_properties() {
    return gtk_get_major_version() > 4 ||
           (gtk_get_major_version() == 4 && gtk_get_minor_version() >= 16);
}

} // namespace quorvane::hud
