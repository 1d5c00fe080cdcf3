// The two places the wire model reads from: the text of one line, and a generic JSON value.
// Both offer the same small set of operations so that one set of codecs serves both.
#pragma once

#include <charconv>
#include <cstdint>
#include <fmt/format.h>
#include <limits>
#include <quorvane/api/types.hpp>
#include <quorvane/util/utf8.hpp>
#include <string>
#include <string_view>

namespace quorvane::api::detail {

// Objects and arrays may nest this deep, the outermost value counting as level 1.
inline constexpr int kMaxDepth = 127;

// Reads one JSON value from text, strictly: UTF-8 only, no trailing characters, repeated keys
// visible to the caller, nesting bounded. It never builds a tree unless asked (read_any).
class TextSource {
public:
    // Lets code templated on the source pick text-only or value-only paths at compile time;
    // ValueSource sets it false.
    static constexpr bool is_text = true;

    // Only a view is kept, so the caller's text must outlive the source and every view it hands
    // out.
    explicit TextSource(std::string_view text) : text_(text) {}

    // Only the first failure is kept, along with the position where it happened. Later calls made
    // while callers unwind keep that message. Returning false lets a caller write return
    // fail(...).
    bool fail(std::string message) {
        if (!failed_) {
            failed_ = true;
            error_pos_ = pos_;
            message_ = std::move(message);
        }
        return false;
    }

    ReadError error() const {
        std::size_t line = 1;
        std::size_t line_start = 0;
        const std::size_t limit = std::min(error_pos_, text_.size());
        for (std::size_t i = 0; i < limit; ++i) {
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        return ReadError{message_, line, limit - line_start};
    }

    // Describes the value at the current position for a type error.
    bool fail_type(std::string_view expected) {
        // Whitespace is skipped first so the reported position sits on the offending value. The
        // kind found is judged from the first character alone, except that a word starting with t,
        // f or n must be the full literal; otherwise the message becomes "expected value".
        skip_ws();
        if (pos_ >= text_.size()) {
            return fail("EOF while parsing a value");
        }
        const char* found = nullptr;
        switch (text_[pos_]) {
        case '"':
            found = "string";
            break;
        case '{':
            found = "map";
            break;
        case '[':
            found = "sequence";
            break;
        case 't':
            found = text_.substr(pos_, 4) == "true" ? "boolean" : nullptr;
            break;
        case 'f':
            found = text_.substr(pos_, 5) == "false" ? "boolean" : nullptr;
            break;
        case 'n':
            found = text_.substr(pos_, 4) == "null" ? "null" : nullptr;
            break;
        default:
            // A leading minus or digit counts as a number without checking the rest of the token.
            if (text_[pos_] == '-' || (text_[pos_] >= '0' && text_[pos_] <= '9')) {
                found = "number";
            }
        }
        if (found == nullptr) {
            return fail("expected value");
        }
        return fail(fmt::format("invalid type: {}, expected {}", found, expected));
    }

    void skip_ws() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            // These are the four whitespace characters JSON allows; anything else, a form feed
            // included, ends the run.
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
                ++pos_;
            } else {
                break;
            }
        }
    }

    char peek() {
        skip_ws();
        // Nothing is consumed, and '\0' stands for end of input. Callers that must tell end of
        // input from a real character test pos_ against the size, as the object and array readers
        // do.
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }

    // True (and consumed) when the next value is null.
    bool take_null() {
        // peek has already skipped whitespace. substr clamps at the end, so a cut-off "nul"
        // compares unequal and nothing is consumed.
        if (peek() == 'n' && text_.substr(pos_, 4) == "null") {
            pos_ += 4;
            return true;
        }
        return false;
    }

    bool read_bool(bool& out) {
        const char c = peek();
        if (c == 't' && text_.substr(pos_, 4) == "true") {
            pos_ += 4;
            out = true;
            return true;
        }
        if (c == 'f' && text_.substr(pos_, 5) == "false") {
            pos_ += 5;
            out = false;
            return true;
        }
        // Anything else goes to fail_type, which either names what was found or reports "expected
        // value".
        return fail_type("a boolean");
    }

    bool read_string(std::string& out, std::string_view expected = "a string") {
        if (peek() != '"') {
            return fail_type(expected);
        }
        std::string_view view;
        if (!scan_string<true>(view)) {
            return false;
        }
        // Decoding may leave the text in scratch_, so it is copied into out before another string
        // can overwrite it.
        out.assign(view);
        return true;
    }

    // The string's decoded text; valid until the next string is read.
    bool read_string_view(std::string_view& out, std::string_view expected) {
        if (peek() != '"') {
            return fail_type(expected);
        }
        // The view points into the input, or into scratch_ when the string had escapes; the next
        // escaped string clears scratch_.
        return scan_string<true>(out);
    }

    bool read_uint(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
        Number n;
        if (!read_number_token(n, expected)) {
            return false;
        }
        // Any fraction or exponent marks the token non-integral, so "2.0" and "1e2" are type
        // errors even though their values are whole.
        if (!n.integral) {
            return fail(
                fmt::format("invalid type: floating point `{}`, expected {}", n.text, expected));
        }
        std::uint64_t value = 0;
        // The magnitude must fit in 64 bits. "-0" passes as 0, any other negative number fails,
        // and max narrows the range, so max 255 rejects "256".
        if (!accumulate(n, value) || (n.negative && value != 0) || value > max) {
            return fail(fmt::format("invalid value: integer `{}`, expected {}", n.text, expected));
        }
        out = value;
        return true;
    }

    bool read_int(std::int64_t& out, std::int64_t min, std::int64_t max,
                  std::string_view expected) {
        Number n;
        if (!read_number_token(n, expected)) {
            return false;
        }
        if (!n.integral) {
            return fail(
                fmt::format("invalid type: floating point `{}`, expected {}", n.text, expected));
        }
        std::uint64_t magnitude = 0;
        const bool fits = accumulate(n, magnitude);
        // The negative bound is |min|, computed as -(min+1)+1 so that INT64_MIN is never negated:
        // for min -128 it is 128, and for INT64_MIN it is 2^63.
        const auto bound = n.negative ? static_cast<std::uint64_t>(-(min + 1)) + 1
                                      : static_cast<std::uint64_t>(max);
        if (!fits || magnitude > bound) {
            return fail(fmt::format("invalid value: integer `{}`, expected {}", n.text, expected));
        }
        // Unsigned subtraction followed by the conversion yields the negative value: magnitude 128
        // gives -128, and 2^63 gives INT64_MIN.
        out = n.negative ? static_cast<std::int64_t>(0 - magnitude)
                         : static_cast<std::int64_t>(magnitude);
        return true;
    }

    bool read_double(double& out, std::string_view expected) {
        Number n;
        if (!read_number_token(n, expected)) {
            return false;
        }
        // Unlike the integer readers, this accepts every number form; values beyond a double's
        // range are handled by to_double.
        return to_double(n, out);
    }

    // Any JSON value, kept as a generic value; a repeated key keeps its later value.
    bool read_any(Json& out) {
        switch (peek()) {
        case '{': {
            out = Json::object();
            std::string key;
            // The key is copied because k may view scratch_, which reading the element's own
            // strings would overwrite.
            return read_object("any value", [&](std::string_view k) {
                key.assign(k);
                Json element;
                if (!read_any(element)) {
                    return false;
                }
                // operator[] replaces an existing entry, which is how a repeated key keeps its
                // later value.
                out[key] = std::move(element);
                return true;
            });
        }
        case '[': {
            out = Json::array();
            return read_array("any value", [&] {
                Json element;
                if (!read_any(element)) {
                    return false;
                }
                out.push_back(std::move(element));
                return true;
            });
        }
        case '"': {
            std::string s;
            if (!read_string(s)) {
                return false;
            }
            out = std::move(s);
            return true;
        }
        case 't':
        case 'f': {
            bool b = false;
            if (!read_bool(b)) {
                return false;
            }
            out = b;
            return true;
        }
        case 'n':
            if (take_null()) {
                out = nullptr;
                return true;
            }
            return fail("expected value");
        default: {
            Number n;
            if (!read_number_token(n, "any value")) {
                return false;
            }
            // Non-negative integers that fit in 64 bits become unsigned values, and negative ones
            // down to -2^63 become signed values. Every other integer, such as 2^64, and every
            // token with a fraction or exponent becomes a double.
            if (n.integral) {
                std::uint64_t magnitude = 0;
                if (accumulate(n, magnitude)) {
                    if (!n.negative) {
                        out = magnitude;
                        return true;
                    }
                    if (magnitude <= (std::uint64_t{1} << 63)) {
                        out = static_cast<std::int64_t>(0 - magnitude);
                        return true;
                    }
                }
            }
            double d = 0;
            if (!to_double(n, d)) {
                return false;
            }
            out = d;
            return true;
        }
        }
    }

    // Skips one well-formed value without keeping it.
    bool skip_value() {
        switch (peek()) {
        case '{':
            // Containers are skipped through the same readers, so the nesting limit and every
            // syntax check still apply.
            return read_object("any value", [&](std::string_view) { return skip_value(); });
        case '[':
            return read_array("any value", [&] { return skip_value(); });
        case '"': {
            std::string_view ignored;
            // With Decode false, escapes and UTF-8 are checked without building any text, so
            // scratch_ is left untouched.
            return scan_string<false>(ignored);
        }
        case 't':
        case 'f': {
            bool b = false;
            return read_bool(b);
        }
        case 'n':
            if (take_null()) {
                return true;
            }
            return fail("expected value");
        default: {
            Number n;
            // The token's syntax is checked but its value is never converted, so an out-of-range
            // number is skipped without error.
            return read_number_token(n, "any value");
        }
        }
    }

    // Calls on_key(key) for each key; it must consume the value. Keys are decoded.
    template <class F> bool read_object(std::string_view expected, F&& on_key) {
        // on_key gets a view that may point into scratch_ and stays valid only until the next
        // string is read. It must consume the whole value, or the separator check below fails.
        if (peek() != '{') {
            return fail_type(expected);
        }
        ++pos_;
        // depth_ counts open containers, the outermost being 1, so 127 nested levels pass and the
        // 128th fails. It is decremented only on a successful close.
        if (++depth_ > kMaxDepth) {
            return fail("recursion limit exceeded");
        }
        if (peek() == '}') {
            ++pos_;
            --depth_;
            return true;
        }
        for (;;) {
            // A trailing comma also lands here: {"a":1,} fails with "key must be a string".
            if (peek() != '"') {
                // End of input and a wrong character get different messages, because peek's '\0'
                // alone cannot tell them apart.
                return fail(pos_ >= text_.size() ? "EOF while parsing an object"
                                                 : "key must be a string");
            }
            std::string_view key;
            if (!scan_string<true>(key)) {
                return false;
            }
            if (peek() != ':') {
                return fail(pos_ >= text_.size() ? "EOF while parsing an object" : "expected `:`");
            }
            ++pos_;
            if (!on_key(key)) {
                return false;
            }
            const char c = peek();
            if (c == ',') {
                ++pos_;
                continue;
            }
            if (c == '}') {
                ++pos_;
                --depth_;
                return true;
            }
            return fail(pos_ >= text_.size() ? "EOF while parsing an object"
                                             : "expected `,` or `}`");
        }
    }

    // Calls on_element() for each element; it must consume the element.
    template <class F> bool read_array(std::string_view expected, F&& on_element) {
        if (peek() != '[') {
            return fail_type(expected);
        }
        ++pos_;
        // The same depth rule as for objects applies, and arrays and objects share one counter.
        if (++depth_ > kMaxDepth) {
            return fail("recursion limit exceeded");
        }
        if (peek() == ']') {
            ++pos_;
            --depth_;
            return true;
        }
        for (;;) {
            // on_element must consume one whole element. With "[1,]" it meets ']' and fails there,
            // so trailing commas are rejected.
            if (!on_element()) {
                return false;
            }
            const char c = peek();
            if (c == ',') {
                ++pos_;
                continue;
            }
            if (c == ']') {
                ++pos_;
                --depth_;
                return true;
            }
            return fail(pos_ >= text_.size() ? "EOF while parsing a list" : "expected `,` or `]`");
        }
    }

    // Only whitespace may follow the value.
    bool finish() {
        // Called after the top-level value; anything but whitespace after it is an error, such as
        // the "1" left over from "01".
        skip_ws();
        if (pos_ != text_.size()) {
            return fail("trailing characters");
        }
        return true;
    }

    // A saved position together with its depth. mark skips whitespace first, so the mark sits on
    // the value itself. reset rewinds only pos_ and depth_, so a failure recorded before the reset
    // stays recorded and later failures do not replace it.
    struct Mark {
        std::size_t pos;
        int depth;
    };
    Mark mark() {
        skip_ws();
        return Mark{pos_, depth_};
    }
    void reset(Mark m) {
        pos_ = m.pos;
        depth_ = m.depth;
    }

private:
    // text is the whole token, with sign, fraction and exponent, and is used for conversion and
    // messages. integral becomes false at any '.' or exponent.
    struct Number {
        std::string_view text;
        std::string_view int_digits; // digits before any fraction, no sign
        bool negative = false;
        bool integral = true;
    };

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool read_number_token(Number& n, std::string_view expected) {
        // Grammar: an optional '-', then a lone 0 or digits starting with 1-9, an optional
        // fraction with at least one digit, and an optional exponent with an optional sign and at
        // least one digit. A leading zero ends the integer part, so "01" yields the token "0" and
        // leaves "1" for the caller.
        const char c = peek();
        if (c != '-' && !is_digit(c)) {
            return fail_type(expected);
        }
        const std::size_t begin = pos_;
        // peek returned '-' or a digit, so pos_ is inside the text here.
        if (text_[pos_] == '-') {
            n.negative = true;
            ++pos_;
        }
        const std::size_t digits_begin = pos_;
        // A bare "-" or "-x" is not a number.
        if (pos_ >= text_.size() || !is_digit(text_[pos_])) {
            return fail("invalid number");
        }
        if (text_[pos_] == '0') {
            ++pos_;
        } else {
            while (pos_ < text_.size() && is_digit(text_[pos_])) {
                ++pos_;
            }
        }
        n.int_digits = text_.substr(digits_begin, pos_ - digits_begin);
        if (pos_ < text_.size() && text_[pos_] == '.') {
            n.integral = false;
            ++pos_;
            if (pos_ >= text_.size() || !is_digit(text_[pos_])) {
                return fail("invalid number");
            }
            while (pos_ < text_.size() && is_digit(text_[pos_])) {
                ++pos_;
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            n.integral = false;
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            if (pos_ >= text_.size() || !is_digit(text_[pos_])) {
                return fail("invalid number");
            }
            while (pos_ < text_.size() && is_digit(text_[pos_])) {
                ++pos_;
            }
        }
        n.text = text_.substr(begin, pos_ - begin);
        return true;
    }

    // The integer part's magnitude; false when it does not fit 64 bits.
    static bool accumulate(const Number& n, std::uint64_t& out) {
        std::uint64_t value = 0;
        // value*10+digit fits exactly when value <= (UINT64_MAX-digit)/10 in integer division. So
        // 18446744073709551615 is accepted, and 18446744073709551616 fails at its last digit.
        for (const char d : n.int_digits) {
            const auto digit = static_cast<std::uint64_t>(d - '0');
            if (value > (UINT64_MAX - digit) / 10) {
                return false;
            }
            value = value * 10 + digit;
        }
        out = value;
        return true;
    }

    bool to_double(const Number& n, double& out) {
        double value = 0;
        // The whole token, sign and exponent included, is handed to from_chars.
        const auto [ptr, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), value);
        // On a range error, from_chars leaves value unmodified, so the side is chosen by
        // decimal_magnitude: "1e400" gives 401 and becomes infinity, while "-1e-400" gives -399
        // and becomes -0.0.
        if (ec == std::errc::result_out_of_range) {
            // Every JSON number reads: one too large for a double as an infinity, one too small
            // as zero, each with its sign. What a field accepts is its reader's concern.
            const double limit =
                decimal_magnitude(n) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
            out = n.negative ? -limit : limit;
            return true;
        }
        // Any other error, or characters from_chars did not consume, is reported as an invalid
        // number.
        if (ec != std::errc{} || ptr != n.text.data() + n.text.size()) {
            return fail("invalid number");
        }
        out = value;
        return true;
    }

    // Rough decimal exponent of a number's leading significant digit.
    static long long decimal_magnitude(const Number& n) {
        // Counts where the first significant digit sits: the integer digits after leading zeros,
        // plus the exponent; below 1, minus the fraction's leading zeros. "123e5" gives 8 and
        // "0.001" gives -2. Only its sign is used, after an out-of-range parse.
        std::string_view t = n.text;
        if (!t.empty() && t.front() == '-') {
            t.remove_prefix(1);
        }
        const auto e = t.find_first_of("eE");
        long long exponent = 0;
        if (e != std::string_view::npos) {
            std::string_view ex = t.substr(e + 1);
            const bool neg = !ex.empty() && ex.front() == '-';
            if (!ex.empty() && (ex.front() == '-' || ex.front() == '+')) {
                ex.remove_prefix(1);
            }
            for (const char c : ex) {
                // The exponent saturates at 10^9 before any sign is applied, so a very long
                // exponent cannot overflow long long.
                exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
            }
            if (neg) {
                exponent = -exponent;
            }
            t = t.substr(0, e);
        }
        const auto dot = t.find('.');
        const std::string_view int_part = t.substr(0, dot);
        const std::size_t first = int_part.find_first_not_of('0');
        if (first != std::string_view::npos) {
            return exponent + static_cast<long long>(int_part.size() - first);
        }
        if (dot == std::string_view::npos) {
            // An all-zero integer with no fraction gives exponent - 1, which falls on the small
            // side.
            return exponent - 1;
        }
        const std::string_view frac = t.substr(dot + 1);
        const std::size_t lead = frac.find_first_not_of('0');
        // A fraction made only of zeros counts all of its digits.
        return exponent -
               static_cast<long long>(lead == std::string_view::npos ? frac.size() : lead);
    }

    static int hex_value(char c) {
        // Value of one hex digit in either case, or -1 for any other character.
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    bool read_hex4(std::uint32_t& out) {
        // A short tail moves pos_ to the end so the error is reported at end of input; an invalid
        // digit is reported at that digit.
        if (text_.size() - pos_ < 4) {
            pos_ = text_.size();
            return fail("EOF while parsing a string");
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex_value(text_[pos_]);
            if (h < 0) {
                return fail("invalid escape");
            }
            v = (v << 4) | static_cast<std::uint32_t>(h);
            ++pos_;
        }
        out = v;
        return true;
    }

    static void append_utf8(std::string& out, std::uint32_t cp) {
        // Encodes by range: 1 byte below 0x80, 2 below 0x800, 3 below 0x10000, else 4. For
        // example, 0xE9 becomes C3 A9. The largest value a surrogate pair can form is 0x10FFFF,
        // and lone surrogates are rejected before this is called.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
    }

    // Length of the valid UTF-8 sequence at pos_, or 0.
    std::size_t utf8_sequence() const {
        char32_t cp = 0;
        // The decoded code point is discarded; only the length is used, to step over the sequence.
        return util::utf8_sequence(text_, pos_, cp);
    }

    // At an opening quotation mark. With Decode, out views the decoded text (the input itself
    // when there is no escape); without, the string is only checked.
    template <bool Decode> bool scan_string(std::string_view& out) {
        // Skips the opening quote. start marks where the run of input not yet copied into scratch_
        // begins.
        ++pos_;
        std::size_t start = pos_;
        bool escaped = false;
        const std::size_t n = text_.size();
        for (;;) {
            // Fast path over plain ASCII that stops at a quote, a backslash, a control character
            // or a non-ASCII byte.
            while (pos_ < n) {
                const auto c = static_cast<unsigned char>(text_[pos_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) {
                    break;
                }
                ++pos_;
            }
            if (pos_ >= n) {
                return fail("EOF while parsing a string");
            }
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                if constexpr (Decode) {
                    // Once an escape has been seen, scratch_ holds the decoded prefix, so the last
                    // run is appended and out views scratch_. With no escape, out views the input
                    // and nothing is copied.
                    if (escaped) {
                        scratch_.append(text_.substr(start, pos_ - start));
                        out = scratch_;
                    } else {
                        out = text_.substr(start, pos_ - start);
                    }
                }
                ++pos_;
                return true;
            }
            if (c >= 0x80) {
                // A multi-byte sequence is checked and stepped over whole; its bytes are copied
                // later as part of the run.
                const std::size_t len = utf8_sequence();
                if (len == 0) {
                    return fail("invalid UTF-8 in string");
                }
                pos_ += len;
                continue;
            }
            if (c < 0x20) {
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            }
            // A backslash.
            if constexpr (Decode) {
                // The first escape clears scratch_, which is what invalidates a view handed out
                // for an earlier escaped string.
                if (!escaped) {
                    scratch_.clear();
                    escaped = true;
                }
                scratch_.append(text_.substr(start, pos_ - start));
            }
            ++pos_;
            if (pos_ >= n) {
                return fail("EOF while parsing a string");
            }
            const char e = text_[pos_++];
            char simple = 0;
            switch (e) {
            case '"':
                simple = '"';
                break;
            case '\\':
                simple = '\\';
                break;
            case '/':
                simple = '/';
                break;
            case 'b':
                simple = '\b';
                break;
            case 'f':
                simple = '\f';
                break;
            case 'n':
                simple = '\n';
                break;
            case 'r':
                simple = '\r';
                break;
            case 't':
                simple = '\t';
                break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!read_hex4(cp)) {
                    return false;
                }
                // A trailing surrogate without a leading one before it is rejected.
                if (cp >= 0xdc00 && cp <= 0xdfff) {
                    return fail("lone trailing surrogate in hex escape");
                }
                if (cp >= 0xd800 && cp <= 0xdbff) {
                    if (text_.substr(pos_, 2) != "\\u") {
                        return fail("lone leading surrogate in hex escape");
                    }
                    pos_ += 2;
                    std::uint32_t low = 0;
                    if (!read_hex4(low)) {
                        return false;
                    }
                    if (low < 0xdc00 || low > 0xdfff) {
                        return fail("lone leading surrogate in hex escape");
                    }
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                }
                if constexpr (Decode) {
                    append_utf8(scratch_, cp);
                }
                start = pos_;
                continue;
            }
            default:
                return fail("invalid escape");
            }
            if constexpr (Decode) {
                scratch_.push_back(simple);
            }
            start = pos_;
        }
    }

    // Non-owning view of the text being read.
    std::string_view text_;
    // Byte offset of the next unread character.
    std::size_t pos_ = 0;
    // Number of containers currently open, checked against kMaxDepth.
    int depth_ = 0;
    // Decoded text of the latest string that had escapes; views from read_string_view may point
    // here.
    std::string scratch_;
    // Together with error_pos_ and message_, this describes the first failure only; none of them
    // is reset once set.
    bool failed_ = false;
    std::size_t error_pos_ = 0;
    std::string message_;
};

// Reads from a generic JSON value. A generic object holds one value per key, so repeated keys
// never show here. Nesting is bounded as in text so that a hand-built deep value cannot exhaust
// the stack.
class ValueSource {
public:
    static constexpr bool is_text = false;

    // cur_ points at the caller's value, which must outlive the source, since views from
    // read_string_view refer into it.
    explicit ValueSource(const Json& value) : cur_(&value) {}

    bool fail(std::string message) {
        if (!failed_) {
            failed_ = true;
            message_ = std::move(message);
        }
        return false;
    }

    // A generic value has no text, so line and column are always 0.
    ReadError error() const { return ReadError{message_, 0, 0}; }

    bool fail_type(std::string_view expected) {
        // null is the default, which also covers the discarded kind.
        const char* found = "null";
        switch (cur_->type()) {
        case Json::value_t::object:
            found = "map";
            break;
        case Json::value_t::array:
            found = "sequence";
            break;
        case Json::value_t::string:
            found = "string";
            break;
        case Json::value_t::boolean:
            found = "boolean";
            break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            found = "number";
            break;
        case Json::value_t::binary:
            found = "binary";
            break;
        default:
            break;
        }
        return fail(fmt::format("invalid type: {}, expected {}", found, expected));
    }

    // Only inspects the current value; there is no position to advance.
    bool take_null() { return cur_->is_null(); }

    bool read_bool(bool& out) {
        if (!cur_->is_boolean()) {
            return fail_type("a boolean");
        }
        out = cur_->get<bool>();
        return true;
    }

    bool read_string(std::string& out, std::string_view expected = "a string") {
        if (!cur_->is_string()) {
            return fail_type(expected);
        }
        out = cur_->get_ref<const std::string&>();
        return true;
    }

    bool read_string_view(std::string_view& out, std::string_view expected) {
        if (!cur_->is_string()) {
            return fail_type(expected);
        }
        out = cur_->get_ref<const std::string&>();
        return true;
    }

    bool read_uint(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
        // Both integer kinds are accepted when the value is at least 0 and at most max. A float is
        // a type error even when whole, just as "2.0" is in text.
        if (cur_->is_number_unsigned()) {
            const auto v = cur_->get<std::uint64_t>();
            if (v > max) {
                return fail(fmt::format("invalid value: integer `{}`, expected {}", v, expected));
            }
            out = v;
            return true;
        }
        if (cur_->is_number_integer()) {
            const auto v = cur_->get<std::int64_t>();
            if (v < 0 || static_cast<std::uint64_t>(v) > max) {
                return fail(fmt::format("invalid value: integer `{}`, expected {}", v, expected));
            }
            out = static_cast<std::uint64_t>(v);
            return true;
        }
        if (cur_->is_number_float()) {
            return fail(fmt::format("invalid type: floating point `{}`, expected {}",
                                    cur_->get<double>(), expected));
        }
        return fail_type(expected);
    }

    bool read_int(std::int64_t& out, std::int64_t min, std::int64_t max,
                  std::string_view expected) {
        if (cur_->is_number_unsigned()) {
            const auto v = cur_->get<std::uint64_t>();
            // An unsigned value above max fails, e.g. 2^63 when max is INT64_MAX.
            if (v > static_cast<std::uint64_t>(max)) {
                return fail(fmt::format("invalid value: integer `{}`, expected {}", v, expected));
            }
            out = static_cast<std::int64_t>(v);
            return true;
        }
        if (cur_->is_number_integer()) {
            const auto v = cur_->get<std::int64_t>();
            if (v < min || v > max) {
                return fail(fmt::format("invalid value: integer `{}`, expected {}", v, expected));
            }
            out = v;
            return true;
        }
        if (cur_->is_number_float()) {
            return fail(fmt::format("invalid type: floating point `{}`, expected {}",
                                    cur_->get<double>(), expected));
        }
        return fail_type(expected);
    }

    bool read_double(double& out, std::string_view expected) {
        if (!cur_->is_number()) {
            return fail_type(expected);
        }
        // Integer kinds are converted to double as well.
        out = cur_->get<double>();
        return true;
    }

    bool read_any(Json& out) {
        // Copies the whole subtree.
        out = *cur_;
        return true;
    }

    // There is nothing to skip, because cur_ moves only through read_object, read_array and with.
    bool skip_value() { return true; }

    template <class F> bool read_object(std::string_view expected, F&& on_key) {
        if (!cur_->is_object()) {
            return fail_type(expected);
        }
        if (++depth_ > kMaxDepth) {
            return fail("recursion limit exceeded");
        }
        // Members are visited in the generic object's own order, with cur_ on each member's value.
        // cur_ and depth_ return to the object only after every member succeeds.
        const Json* const parent = cur_;
        for (auto it = parent->begin(); it != parent->end(); ++it) {
            cur_ = &it.value();
            const std::string& key = it.key();
            if (!on_key(std::string_view(key))) {
                return false;
            }
        }
        cur_ = parent;
        --depth_;
        return true;
    }

    template <class F> bool read_array(std::string_view expected, F&& on_element) {
        if (!cur_->is_array()) {
            return fail_type(expected);
        }
        if (++depth_ > kMaxDepth) {
            return fail("recursion limit exceeded");
        }
        // Same scheme as read_object, with cur_ on each element in turn.
        const Json* const parent = cur_;
        for (const Json& element : *parent) {
            cur_ = &element;
            if (!on_element()) {
                return false;
            }
        }
        cur_ = parent;
        --depth_;
        return true;
    }

    bool expect_object(std::string_view expected) {
        // Checks the kind without descending, for use before find and with.
        return cur_->is_object() ? true : fail_type(expected);
    }

    // The member under key of the current object, if any.
    const Json* find(std::string_view key) const {
        // Looks only in the current value and returns null when the key is absent.
        const auto it = cur_->find(key);
        return it == cur_->end() ? nullptr : &*it;
    }

    // Reads `at` as the current value for the duration of f.
    template <class F> bool with(const Json* at, F&& f) {
        // cur_ is restored whether or not f succeeds. depth_ is not touched, so only read_object
        // and read_array count toward the limit.
        const Json* const saved = cur_;
        cur_ = at;
        const bool ok = f();
        cur_ = saved;
        return ok;
    }

    // Nothing can trail a generic value.
    bool finish() { return true; }

private:
    // Non-owning pointer to the value being read.
    const Json* cur_;
    int depth_ = 0;
    bool failed_ = false;
    std::string message_;
};

} // namespace quorvane::api::detail
