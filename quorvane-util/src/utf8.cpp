/*
 * Reports whether a byte string is well-formed UTF-8, rejecting overlong forms, surrogates, code
 * points past U+10FFFF, stray continuation bytes and cut-off sequences. ASCII runs are checked a
 * word at a time; each other lead byte fixes the sequence length and the allowed range of its
 * second byte.
 */
#include <cstdint>
#include <cstring>
#include <quorvane/util/utf8.hpp>

namespace quorvane::util {

bool is_valid_utf8(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        // Runs of ASCII go eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            // memcpy reads the eight bytes with no alignment requirement.
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) != 0) {
                // A set high bit anywhere leaves p at the start of the word, so those bytes are
                // then checked one at a time.
                break;
            }
            p += 8;
        }
        if (p == end) {
            break;
        }
        const unsigned char b0 = *p;
        if (b0 < 0x80) {
            ++p;
            continue;
        }
        std::size_t n = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 could only begin overlong forms, so they fall to the rejecting branch along
        // with stray continuation bytes and F5 to FF.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            n = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            n = 3;
            if (b0 == 0xE0) {
                low = 0xA0; // no overlong forms
            } else if (b0 == 0xED) {
                high = 0x9F; // no surrogates
            }
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            n = 4;
            if (b0 == 0xF0) {
                low = 0x90; // no overlong forms
            } else if (b0 == 0xF4) {
                high = 0x8F; // nothing past U+10FFFF
            }
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < n) {
            return false;
        }
        // Because low and high stay within 80 to BF, this range check also proves that the second
        // byte is a continuation byte.
        if (p[1] < low || p[1] > high) {
            return false;
        }
        for (std::size_t i = 2; i < n; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
        }
        p += n;
    }
    return true;
}

} // namespace quorvane::util
