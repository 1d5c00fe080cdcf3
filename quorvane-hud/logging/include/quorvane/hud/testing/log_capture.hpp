// Test helper: installs the logger with a given filter, keeping every line in
// memory instead of writing it to standard output. Safe to use while other
// threads log.
#pragma once

#include "quorvane/hud/logging.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::hud::log::testing {

struct Record {
    Level level;
    std::string target;
    std::string message; // the message with its " key=value" fields
    std::string line;    // the exact line, without colours and without the newline
};

class Capture {
public:
    // Installs the logger with `filter` (strict directive syntax; an invalid
    // text aborts the test program). Colours are off.
    explicit Capture(std::string_view filter = "trace");
    // Switches logging off again.
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Record> records() const;
    std::vector<std::string> lines() const;
    void clear();

    // Waits until `done` holds for the records captured so far, or until the
    // timeout passes; returns whether it held.
    bool wait_until(const std::function<bool(const std::vector<Record>&)>& done,
                    std::chrono::milliseconds timeout) const;

    struct Store;

private:
    std::shared_ptr<Store> store_;
};

} // namespace quorvane::hud::log::testing
