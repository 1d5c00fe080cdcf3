#pragma once

// Newline-delimited reading over a UnixStream.

#include "quorvane/ipc/socket.hpp"

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace quorvane::ipc {

// Why a line could not be read.
struct LineError {
    enum class Kind {
        Io,     // a failed read, a line that is not UTF-8, a line over the cap, a deadline
        Closed, // the stream ended before any byte of the line
    };
    Kind kind = Kind::Io;
    std::error_code code;
    // A text that replaces the code's own text ("line too long"); empty when there is none.
    std::string detail;
};

inline constexpr std::string_view kInvalidUtf8Detail = "stream did not contain valid UTF-8";
inline constexpr std::string_view kLineTooLongDetail = "line too long";

// Reads lines through an 8192-byte buffer. Bytes that arrive after a line's newline stay in the
// buffer and begin the next line. A line longer than kMaxLineLength bytes (newline not counted)
// fails with "line too long" as soon as that is known, instead of growing without bound; its
// remaining bytes are skipped by the next read, so the failed line counts as consumed.
class LineReader {
public:
    static constexpr std::size_t kBufferSize = 8192;
    static constexpr std::size_t kMaxLineLength = std::size_t{16} * 1024 * 1024;

    LineReader();
    // A moved-from reader is empty: it holds no buffered bytes and reads into a new buffer.
    LineReader(LineReader&& other) noexcept;
    LineReader& operator=(LineReader&& other) noexcept;
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line including its newline, or the stream's last bytes when it ends without one.
    // The line must be valid UTF-8. The view stays valid until the next call.
    std::expected<std::string_view, LineError> read_line(UnixStream& stream,
                                                         Deadline deadline = std::nullopt);

private:
    std::expected<std::size_t, LineError> fill(UnixStream& stream, Deadline deadline);
    std::expected<void, LineError> skip_rest_of_line(UnixStream& stream, Deadline deadline);

    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::string line_;
    bool skipping_ = false;
};

// `text` without the Unicode white space (the White_Space property) at both ends. `text` must be
// valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

} // namespace quorvane::ipc
