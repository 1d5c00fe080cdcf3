/*
 * Checks the stylesheet string passes on small inputs and on the real template, then loads the
 * built stylesheet into GTK. Most cases are table rows run under SCOPED_TRACE, so a failure names
 * its input and factor. The last test passes build_stylesheet output through a GtkCssProvider and
 * treats every parsing-error signal as a failure.
 */
#include "quorvane/hud/style/stylesheet.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace quorvane::hud;

TEST(ScaledPx, RoundsHalfAwayFromZeroAndSaturates) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    struct Row {
        double base, factor;
        std::int32_t expected;
    };
    // In the rounding rows, 15 x 1.5 = 22.5 gives 23 and -22.5 gives -23, rounding half away from
    // zero, while 0.49999999999999994, the largest double below one half, gives 0. In the
    // saturation rows, 1e10 and infinities clamp, but 0 x infinity is NaN and gives 0.
    const std::vector<Row> rows = {
        {48, 1.0, 48},
        {48, 1.5, 72},
        {48, 0.5, 24},
        {15, 1.5, 23},
        {-15, 1.5, -23},
        {15, 0.5, 8},
        {2, 0.5, 1},
        {1, 0.5, 1},
        {0, 4.0, 0},
        {20, 1.25, 25},
        {100, 1.5, 150},
        {48, nan, 0},
        {nan, 1.0, 0},
        {1e10, 1.0, max},
        {-1e10, 1.0, min},
        {1, inf, max},
        {-1, inf, min},
        {0, inf, 0},
        {2147483647, 1.0, max},
        {-2147483648.0, 1.0, min},
        {0.49999999999999994, 1.0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.base << " x " << r.factor);
        EXPECT_EQ(scaled_px(r.base, r.factor), r.expected);
    }
}

TEST(ScalePxLiterals, ScalesOnlyPixelRuns) {
    struct Row {
        const char* text;
        double factor;
        const char* expected;
    };
    // Only digit runs ending right before "px" change. The values 50%, 3em, 1s, rgba numbers and
    // "#2e3440" stay untouched, as do runs followed by "p" or a space. The minus of
    // "-99999999999px" is copied while its digits saturate to 2147483647.
    const std::vector<Row> rows = {
        {"padding: 6px 12px;", 1.5, "padding: 9px 18px;"},
        {"margin: -8px;", 1.5, "margin: -12px;"},
        {"font-size: 15px;", 1.5, "font-size: 23px;"},
        {"font-size: 15px;", 0.5, "font-size: 8px;"},
        {"padding: 0 2px;", 0.5, "padding: 0 1px;"},
        {"border-radius: 2px;", 0.5, "border-radius: 1px;"},
        {"min-height: 32px;", 4.0, "min-height: 128px;"},
        {"border-radius: 50%;", 2.0, "border-radius: 50%;"},
        {"min-width: 3em;", 2.0, "min-width: 3em;"},
        {"animation: blink 1s infinite;", 2.0, "animation: blink 1s infinite;"},
        {"rgba(30, 30, 30, 0.95)", 2.0, "rgba(30, 30, 30, 0.95)"},
        {"color: #2e3440;", 2.0, "color: #2e3440;"},
        // A decimal point ends a run: only the digits right before "px" are scaled.
        {"1.5px", 1.5, "1.8px"},
        {"007px", 2.0, "14px"},
        {"12pxpx", 1.5, "18pxpx"},
        {"a 12", 2.0, "a 12"},
        {"a 12p", 2.0, "a 12p"},
        {"12", 2.0, "12"},
        {"px 4 px", 2.0, "px 4 px"},
        {"99999999999px", 1.0, "2147483647px"},
        {"-99999999999px", 1.0, "-2147483647px"},
        {"8px", std::numeric_limits<double>::quiet_NaN(), "0px"},
        {"\xc3\xa9 8px \xff", 2.0, "\xc3\xa9 16px \xff"},
        {"", 2.0, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.text << " x " << r.factor);
        EXPECT_EQ(scale_px_literals(r.text, r.factor), r.expected);
    }
}

TEST(ScalePxLiterals, KeepsAThousandDigitRunAsItIs) {
    // A run too long for a double still ends in px: it saturates instead of failing.
    const std::string digits(1000, '9');
    // A thousand nines make from_chars report out of range, so the value becomes infinity. Times
    // 1.0 that clamps to max, times 0.0 it is NaN and gives 0, and without "px" the run is copied
    // back.
    EXPECT_EQ(scale_px_literals(digits + "px", 1.0), "2147483647px");
    EXPECT_EQ(scale_px_literals(digits + "px", 0.0), "0px");
    EXPECT_EQ(scale_px_literals(digits, 2.0), digits);
}

TEST(StylesheetTemplate, IsUnchangedAtScaleOneAndScaledElsewhere) {
    // This holds only while no px value in the template has leading zeros, since "007px" would
    // come back as "7px".
    EXPECT_EQ(scale_px_literals(kStylesheetTemplate, 1.0), kStylesheetTemplate);

    const std::string scaled = scale_px_literals(kStylesheetTemplate, 1.5);
    for (const char* expected :
         {"padding: 9px 18px;", "margin: -12px;", "font-size: 23px;", "border-radius: 50%;",
          "min-width: 3em;", "animation: blink 1s infinite;", "rgba(30, 30, 30, 0.95)",
          "color: #2e3440;"}) {
        EXPECT_NE(scaled.find(expected), std::string::npos) << expected;
    }
    const std::string half = scale_px_literals(kStylesheetTemplate, 0.5);
    for (const char* expected : {"font-size: 8px;", "padding: 0 1px;", "border-radius: 1px;"}) {
        EXPECT_NE(half.find(expected), std::string::npos) << expected;
    }
}

TEST(StylesheetTemplate, HasTheBarsRulesInOrder) {
    // Top-level selectors, read by brace depth.
    std::vector<std::string> selectors;
    std::string current;
    int depth = 0;
    // Characters at depth 0 build the selector text. On a depth-0 opening brace that text is
    // trimmed of spaces and newlines and recorded, so nested blocks such as the 50% frame inside
    // @keyframes are not counted.
    for (const char c : kStylesheetTemplate) {
        if (c == '{') {
            if (depth++ == 0) {
                const auto first = current.find_first_not_of(" \n");
                const auto last = current.find_last_not_of(" \n");
                selectors.push_back(current.substr(first, last - first + 1));
            }
            current.clear();
        } else if (c == '}') {
            --depth;
            current.clear();
        } else if (depth == 0) {
            current += c;
        }
    }
    // ASSERT stops on a wrong count, so the index checks below never read past the vector. Adding,
    // removing or reordering a template rule means updating these numbers.
    ASSERT_EQ(selectors.size(), 53u);
    EXPECT_EQ(selectors.front(), ":root");
    EXPECT_EQ(selectors[6], "@keyframes blink");
    EXPECT_EQ(selectors[16], ".indicator-button,\n.control-button");
    EXPECT_EQ(selectors.back(), ".confirm-close-popover button.destructive-action:hover");
}

TEST(ExpandCustomProperties, ReplacesReferencesAndDropsRoot) {
    const std::string css = ":root {\n  --a: red;\n  --bg: rgba(1, 2, 3, 0.5);\n}\n"
                            ".x { color: var(--a); background-color: var( --bg ); }\n"
                            ".y { color: var(--unknown); }\n";
    // The leading newline is the one that followed the removed :root block. "var( --bg )" resolves
    // after trimming, and --unknown keeps its reference.
    EXPECT_EQ(expand_custom_properties(css),
              "\n.x { color: red; background-color: rgba(1, 2, 3, 0.5); }\n"
              ".y { color: var(--unknown); }\n");
    EXPECT_EQ(expand_custom_properties(".z { color: blue; }"), ".z { color: blue; }");
}

TEST(RemoveDeclarations, RemovesOnlyThatProperty) {
    struct Row {
        const char* css;
        const char* expected;
    };
    // Rows cover a space before the colon and a declaration on its own line, which is removed with
    // its preceding blanks. Three rows are kept unchanged: a prefixed name, a longer name, and a
    // last declaration without ';'.
    const std::vector<Row> rows = {
        {"a { text-align: right; color: red; }", "a { color: red; }"},
        {"a {\n  color: red;\n  text-align : right;\n}", "a {\n  color: red;\n}"},
        {"a { -x-text-align: right; }", "a { -x-text-align: right; }"},
        {"a { text-align-last: right; }", "a { text-align-last: right; }"},
        {"a { text-align: right }", "a { text-align: right }"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.css);
        EXPECT_EQ(remove_declarations(r.css, "text-align"), r.expected);
    }
}

TEST(BuildStylesheet, ExpandsCustomPropertiesOnlyWhenUnsupported) {
    // No "var(" or ":root" may remain, which requires every reference in the template to be
    // defined in its :root. The two colour checks show values written in place.
    const std::string expanded = build_stylesheet(1.0, false);
    EXPECT_EQ(expanded.find("var("), std::string::npos);
    EXPECT_EQ(expanded.find(":root"), std::string::npos);
    EXPECT_EQ(expanded.find("text-align"), std::string::npos);
    EXPECT_NE(expanded.find("background-color: rgba(30, 30, 30, 0.95);"), std::string::npos);
    EXPECT_NE(expanded.find("color: #88c0d0;"), std::string::npos);

    const std::string as_is = build_stylesheet(1.5, true);
    EXPECT_NE(as_is.find(":root"), std::string::npos);
    EXPECT_NE(as_is.find("background-color: var(--hud-bg);"), std::string::npos);
    EXPECT_NE(as_is.find("padding: 9px 18px;"), std::string::npos);
}

namespace {

// Loads css into a fresh provider and returns every parsing error it reported.
std::vector<std::string> parsing_errors(const std::string& css) {
    // The handler is a captureless lambda turned into a plain function pointer by unary plus so
    // G_CALLBACK accepts it. It receives &errors as user data and records the section's location
    // with each message.
    std::vector<std::string> errors;
    GtkCssProvider* provider = gtk_css_provider_new();
    g_signal_connect(provider, "parsing-error",
                     G_CALLBACK(+[](GtkCssProvider*, GtkCssSection* section, const GError* error,
                                    gpointer data) {
                         char* where = gtk_css_section_to_string(section);
                         static_cast<std::vector<std::string>*>(data)->push_back(
                             std::string(where) + ": " + error->message);
                         g_free(where);
                     }),
                     &errors);
    // A length of -1 makes GTK read the text up to its terminating NUL.
    gtk_css_provider_load_from_data(provider, css.c_str(), -1);
    g_object_unref(provider);
    return errors;
}

} // namespace

TEST(BuildStylesheet, LoadsWithoutParsingErrorsAtEveryFactor) {
    // The detector itself works: text that this GTK cannot read is reported.
    EXPECT_FALSE(parsing_errors("a { no-such-property: 1px; }").empty());

    // Uses the same branch this GTK would select, so the check covers the variant that is actually
    // loaded here.
    const bool supported = gtk_supports_custom_properties();
    for (const double factor : {0.5, 1.0, 1.5, 4.0}) {
        SCOPED_TRACE(factor);
        const auto errors = parsing_errors(build_stylesheet(factor, supported));
        for (const auto& e : errors) {
            ADD_FAILURE() << e;
        }
    }
}
