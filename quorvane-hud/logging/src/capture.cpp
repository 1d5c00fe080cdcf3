/*
 * Captures logger output in memory for tests. The constructor parses the filter strictly, gives a
 * CaptureSink a colourless LineFormatter and installs it; the destructor uninstalls it. The sink
 * turns each message into a Record and appends it to a Store shared through shared_ptr, so the
 * store lives as long as either the Capture or the sink. Readers copy the records under the
 * store's mutex. wait_until blocks on the condition variable, which is notified after each append.
 */
#include "quorvane/hud/testing/log_capture.hpp"
#include "sink.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>

namespace quorvane::hud::log::testing {

struct Capture::Store {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Record> records;
};

namespace {

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit CaptureSink(std::shared_ptr<Capture::Store> store) : store_(std::move(store)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        std::string line(buf.data(), buf.size());
        // The formatter ends the line with a newline, while Record::line is defined without one.
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        // The target is taken from the message's logger name and the text from its payload, so
        // `message` keeps the fields but has no timestamp or level.
        Record record{detail::from_spdlog(msg.level),
                      std::string(msg.logger_name.data(), msg.logger_name.size()),
                      std::string(msg.payload.data(), msg.payload.size()), std::move(line)};
        {
            std::lock_guard lock(store_->mutex);
            store_->records.push_back(std::move(record));
        }
        // Notifies after the lock is released, so woken waiters can take the mutex at once.
        store_->changed.notify_all();
    }
    void flush_() override {}

private:
    std::shared_ptr<Capture::Store> store_;
};

} // namespace

Capture::Capture(std::string_view filter) : store_(std::make_shared<Store>()) {
    auto parsed = Filter::parse(filter);
    if (!parsed) {
        std::fprintf(stderr, "log capture: %s\n", parsed.error().c_str());
        // The test program ends right away with the parse message on stderr; no logger is
        // installed.
        std::abort();
    }
    auto sink = std::make_shared<CaptureSink>(store_);
    sink->set_formatter(std::make_unique<detail::LineFormatter>(false));
    detail::install_sink(std::move(*parsed), std::move(sink));
}

Capture::~Capture() {
    detail::uninstall();
}

std::vector<Record> Capture::records() const {
    std::lock_guard lock(store_->mutex);
    return store_->records;
}

std::vector<std::string> Capture::lines() const {
    std::lock_guard lock(store_->mutex);
    std::vector<std::string> out;
    out.reserve(store_->records.size());
    for (const Record& r : store_->records) {
        out.push_back(r.line);
    }
    return out;
}

void Capture::clear() {
    std::lock_guard lock(store_->mutex);
    store_->records.clear();
}

bool Capture::wait_until(const std::function<bool(const std::vector<Record>&)>& done,
                         std::chrono::milliseconds timeout) const {
    std::unique_lock lock(store_->mutex);
    // The predicate is checked under the lock before any waiting, so records already captured
    // satisfy it immediately; it is checked again after each notify.
    return store_->changed.wait_for(lock, timeout, [&] { return done(store_->records); });
}

} // namespace quorvane::hud::log::testing
