/*
 * Splits a Unix socket stream into lines through a fixed buffer, with line_ collecting a line only
 * when it spans more than one fill. begin_ and end_ mark the unread bytes; fill resets both before
 * every receive. A line over the cap either sets skipping_, which the next read_line honours
 * before anything else, or is dropped at once when its newline is already in hand.
 * trim_unicode_whitespace decodes one code point at each end at a time.
 */
#include "quorvane/ipc/line_reader.hpp"

#include <cstdint>
#include <cstring>
#include <quorvane/util/utf8.hpp>

namespace quorvane::ipc {
namespace {

// A line buffer that grew for a long line is given back instead of being kept for the next one.
constexpr std::size_t kKeptLineCapacity = 64 * 1024;

LineError io_error(std::error_code code, std::string_view detail = {}) {
    return LineError{LineError::Kind::Io, code, std::string(detail)};
}

LineError too_long() {
    return io_error(std::make_error_code(std::errc::illegal_byte_sequence), kLineTooLongDetail);
}

// The listed values plus the range 0x2000 to 0x200A make up the set that is trimmed.
bool is_whitespace(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes the code point that starts at `text[0]`; `text` is valid UTF-8.
char32_t decode_front(std::string_view text, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    // The lead byte gives the length and its payload bits: for bytes C2 A0, n is 2, the mask
    // 0x7F>>2 keeps 0x02, and (0x02<<6)|(0xA0&0x3F) yields 0xA0, which is white space.
    const std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    char32_t c = b0 & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    length = n;
    return c;
}

} // namespace

LineReader::LineReader() : buffer_(new char[kBufferSize]) {}

LineReader::LineReader(LineReader&& other) noexcept
    : buffer_(std::move(other.buffer_)), begin_(std::exchange(other.begin_, 0)),
      end_(std::exchange(other.end_, 0)), line_(std::move(other.line_)),
      skipping_(std::exchange(other.skipping_, false)) {}

LineReader& LineReader::operator=(LineReader&& other) noexcept {
    if (this != &other) {
        buffer_ = std::move(other.buffer_);
        begin_ = std::exchange(other.begin_, 0);
        end_ = std::exchange(other.end_, 0);
        line_ = std::move(other.line_);
        skipping_ = std::exchange(other.skipping_, false);
    }
    return *this;
}

// Resetting the bounds first leaves the buffer empty on error; a moved-from reader gets a fresh
// buffer here.
std::expected<std::size_t, LineError> LineReader::fill(UnixStream& stream, Deadline deadline) {
    begin_ = 0;
    end_ = 0;
    if (!buffer_) {
        buffer_.reset(new char[kBufferSize]);
    }
    auto got = stream.receive_some({buffer_.get(), kBufferSize}, deadline);
    if (!got) {
        return std::unexpected(io_error(got.error()));
    }
    end_ = *got;
    return *got;
}

std::expected<void, LineError> LineReader::skip_rest_of_line(UnixStream& stream,
                                                             Deadline deadline) {
    // Discards bytes up to and including the newline of the line that failed as too long; if the
    // stream ends first, skipping stops and Closed is returned.
    while (skipping_) {
        if (begin_ == end_) {
            auto got = fill(stream, deadline);
            if (!got) {
                return std::unexpected(got.error());
            }
            if (*got == 0) {
                skipping_ = false;
                return std::unexpected(LineError{LineError::Kind::Closed, {}, {}});
            }
        }
        const char* start = buffer_.get() + begin_;
        const void* newline = std::memchr(start, '\n', end_ - begin_);
        if (newline != nullptr) {
            begin_ += static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1;
            skipping_ = false;
        } else {
            begin_ = end_;
        }
    }
    return {};
}

std::expected<std::string_view, LineError> LineReader::read_line(UnixStream& stream,
                                                                 Deadline deadline) {
    // Past 64 KiB the storage is released so one huge line does not pin memory.
    if (line_.capacity() > kKeptLineCapacity) {
        line_ = std::string();
    }
    line_.clear();
    // Any remaining tail of an over-long line must be discarded first, or it would be read as the
    // next line.
    if (auto skipped = skip_rest_of_line(stream, deadline); !skipped) {
        return std::unexpected(skipped.error());
    }
    for (;;) {
        if (begin_ == end_) {
            auto got = fill(stream, deadline);
            if (!got) {
                return std::unexpected(got.error());
            }
            // At end of stream a partial line is returned without a newline after its UTF-8 check;
            // with nothing collected the result is Closed.
            if (*got == 0) {
                if (line_.empty()) {
                    return std::unexpected(LineError{LineError::Kind::Closed, {}, {}});
                }
                if (!util::is_valid_utf8(line_)) {
                    return std::unexpected(
                        io_error(std::make_error_code(std::errc::illegal_byte_sequence),
                                 kInvalidUtf8Detail));
                }
                return std::string_view{line_};
            }
        }
        const char* start = buffer_.get() + begin_;
        const std::size_t available = end_ - begin_;
        const void* found = std::memchr(start, '\n', available);
        if (found == nullptr) {
            // No newline among the buffered bytes: with 16777000 bytes collected and 8192 more,
            // the total 16785192 exceeds 16 MiB, so the bytes are dropped and skipping_ makes the
            // next call discard up to the newline.
            if (line_.size() + available > kMaxLineLength) {
                begin_ = end_;
                skipping_ = true;
                line_ = std::string();
                return std::unexpected(too_long());
            }
            line_.append(start, available);
            begin_ = end_;
            continue;
        }
        const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - start) + 1;
        begin_ += length;
        // The newline is not counted against the cap; it is already consumed, so a too-long line
        // here needs no skipping.
        if (line_.size() + length - 1 > kMaxLineLength) {
            line_ = std::string();
            return std::unexpected(too_long());
        }
        std::string_view line;
        if (line_.empty()) {
            // The whole line is in the buffer: hand it out without copying.
            line = std::string_view{start, length};
        } else {
            line_.append(start, length);
            line = line_;
        }
        // begin_ has already moved past the line, so an invalid line counts as consumed.
        if (!util::is_valid_utf8(line)) {
            return std::unexpected(io_error(std::make_error_code(std::errc::illegal_byte_sequence),
                                            kInvalidUtf8Detail));
        }
        return line;
    }
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    while (!text.empty()) {
        std::size_t length = 0;
        if (!is_whitespace(decode_front(text, length))) {
            break;
        }
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Step back over continuation bytes to the start of the last code point.
        std::size_t start = text.size() - 1;
        // For text ending in E3 80 80, start steps back over the two continuation bytes to E3,
        // which decodes to 0x3000 and is removed.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t length = 0;
        if (!is_whitespace(decode_front(text.substr(start), length))) {
            break;
        }
        text.remove_suffix(text.size() - start);
    }
    return text;
}

} // namespace quorvane::ipc
