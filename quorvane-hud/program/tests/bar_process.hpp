// Test helper: runs a program (normally the quorvane-hud binary) as a child process with its
// standard output and error collected line by line, and stops it by its id afterwards.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace quorvane::hud::testing {

class ChildProcess {
public:
    // Starts `argv` with the current environment plus `env` (a value of nullopt unsets it).
    ChildProcess(std::vector<std::string> argv,
                 std::map<std::string, std::optional<std::string>> env = {});
    ~ChildProcess(); // stops the child (TERM, then KILL) if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    std::vector<std::string> out_lines() const;
    std::vector<std::string> err_lines() const;
    std::string out_text() const;
    std::string err_text() const;

    // Waits until some standard-output line satisfies `match`; returns the first such line.
    std::optional<std::string> wait_for_line(const std::function<bool(const std::string&)>& match,
                                             std::chrono::milliseconds timeout);
    // Waits until `count` lines contain `text`.
    bool wait_for_count(const std::string& text, std::size_t count,
                        std::chrono::milliseconds timeout);
    std::size_t count_lines(const std::string& text) const;

    // Waits for the child to exit; its status (exit code, or 128 + signal), none on timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    void stop();

private:
    void read_loop(int fd, std::vector<std::string>& lines, std::string& partial);

    pid_t pid_ = -1;
    std::optional<int> status_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> out_, err_;
    std::string out_partial_, err_partial_;
    std::thread out_reader_, err_reader_;
};

// True when the line contains `text`.
std::function<bool(const std::string&)> contains(std::string text);

} // namespace quorvane::hud::testing
