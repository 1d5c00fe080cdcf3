// Internal: the spdlog sinks and formatter behind the logger.
#pragma once

#include "quorvane/hud/logging.hpp"

#include <memory>
#include <mutex>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

namespace quorvane::hud::log::detail {

Level from_spdlog(spdlog::level::level_enum level);
spdlog::level::level_enum to_spdlog(Level level);

// Formats a spdlog message as one of our lines; the logger name is the target.
class LineFormatter final : public spdlog::formatter {
public:
    explicit LineFormatter(bool colour) : colour_(colour) {}
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;

private:
    bool colour_;
};

// Writes each formatted line to standard output with whole writes.
class StdoutLineSink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}
};

// Makes `sink` (whose formatter is already set) the process logger with `filter`.
void install_sink(Filter filter, std::shared_ptr<spdlog::sinks::sink> sink);
// Switches all logging off.
void uninstall();

} // namespace quorvane::hud::log::detail
