/*
 * Starts a program with its standard output and error redirected into two pipes, and collects each
 * stream line by line on its own reader thread. The two reader threads share one mutex with the
 * waiting methods, and each new line wakes `changed_`, so wait_for_line and wait_for_count can
 * block until the output they look for arrives. wait_exit polls waitpid and keeps the status once
 * the child is reaped. stop sends SIGTERM, then SIGKILL. The destructor stops the child before
 * joining the readers, because a reader returns only when its pipe reaches end of file.
 */
#include "bar_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvane::hud::testing {

namespace {

// Splits each inherited entry at its first '=', so a value may itself contain '='. Entries without
// '=' are dropped. An override with a value replaces the entry, and nullopt removes it. For
// example, inherited PATH=/bin with overrides {PATH: nullopt, X: "a=b"} yields X=a=b and no PATH.
// The map also sorts the result by name.
std::vector<std::string>
build_environment(const std::map<std::string, std::optional<std::string>>& overrides) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos) {
            merged[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    for (const auto& [name, value] : overrides) {
        if (value) {
            merged[name] = *value;
        } else {
            merged.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : merged) {
        out.push_back(name + "=" + value);
    }
    return out;
}

// The pointers point into the strings' own buffers, so `strings` must outlive the result and must
// not change size. The trailing nullptr ends the array, as posix_spawn requires for argv and envp.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

} // namespace

// Moves `text` into the lambda, so the predicate stays valid after the caller's string is gone.
std::function<bool(const std::string&)> contains(std::string text) {
    return [text = std::move(text)](const std::string& line) {
        return line.find(text) != std::string::npos;
    };
}

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           std::map<std::string, std::optional<std::string>> env) {
    int out_pipe[2];
    int err_pipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child. The dup2 actions give the child fresh copies
    // as descriptors 1 and 2, and those copies are not close-on-exec.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    auto environment = build_environment(env);
    auto c_env = c_strings(environment);
    auto c_argv = c_strings(argv);
    // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting errno,
    // so rc is what gets reported.
    int rc = posix_spawnp(&pid_, c_argv[0], &actions, nullptr, c_argv.data(), c_env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends. Otherwise a reader would never see end of file after
    // the child exits, and the destructor's join would hang.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        throw std::runtime_error(std::string("spawn: ") + std::strerror(rc));
    }
    // Each thread owns its read end and closes it when the stream ends. Both threads start only
    // after pid_ is set.
    out_reader_ = std::thread([this, fd = out_pipe[0]] { read_loop(fd, out_, out_partial_); });
    err_reader_ = std::thread([this, fd = err_pipe[0]] { read_loop(fd, err_, err_partial_); });
}

ChildProcess::~ChildProcess() {
    stop();
    if (out_reader_.joinable()) {
        out_reader_.join();
    }
    if (err_reader_.joinable()) {
        err_reader_.join();
    }
}

// Runs until end of file or a read error. Every update of the lines happens under mutex_ and is
// followed by a notify.
void ChildProcess::read_loop(int fd, std::vector<std::string>& lines, std::string& partial) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        std::lock_guard lock(mutex_);
        // n == 0 (end of file) or a failed read: an unterminated last piece of text still counts
        // as a line.
        if (n <= 0) {
            if (!partial.empty()) {
                lines.push_back(std::move(partial));
                partial.clear();
            }
            changed_.notify_all();
            break;
        }
        // Example: partial "ab" plus a read of "c\nd" pushes "abc" and keeps "d" for the next
        // read.
        partial.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t nl; (nl = partial.find('\n', start)) != std::string::npos;
             start = nl + 1) {
            lines.push_back(partial.substr(start, nl - start));
        }
        partial.erase(0, start);
        changed_.notify_all();
    }
    close(fd);
}

// Returns a copy made under the lock, so callers get a consistent snapshot while the readers keep
// appending.
std::vector<std::string> ChildProcess::out_lines() const {
    std::lock_guard lock(mutex_);
    return out_;
}

std::vector<std::string> ChildProcess::err_lines() const {
    std::lock_guard lock(mutex_);
    return err_;
}

// Appends "\n" after every line, including a last line the child never terminated.
std::string ChildProcess::out_text() const {
    std::string text;
    for (const auto& line : out_lines()) {
        text += line + "\n";
    }
    return text;
}

std::string ChildProcess::err_text() const {
    std::string text;
    for (const auto& line : err_lines()) {
        text += line + "\n";
    }
    return text;
}

// wait_for_ checks the predicate before sleeping, so lines that arrived earlier count. After each
// notify it rescans all of out_ and returns the earliest matching line, or nullopt on timeout.
std::optional<std::string>
ChildProcess::wait_for_line(const std::function<bool(const std::string&)>& match,
                            std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, timeout, [&] {
        for (const auto& line : out_) {
            if (match(line)) {
                found = line;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::size_t ChildProcess::count_lines(const std::string& text) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& line : out_) {
        n += line.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

bool ChildProcess::wait_for_count(const std::string& text, std::size_t count,
                                  std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        std::size_t n = 0;
        for (const auto& line : out_) {
            n += line.find(text) != std::string::npos ? 1 : 0;
        }
        return n >= count;
    });
}

// The status is cached because a reaped pid cannot be waited for again. Polls every 20 ms, and a
// failed waitpid other than EINTR gives nullopt. Example: a child ended by SIGTERM (15) gives 143.
std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
    if (status_) {
        return status_;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status_;
        }
        if (r < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Does nothing once the status is known, since the child has already been reaped. SIGKILL follows
// only if SIGTERM did not end the child within 3 seconds.
void ChildProcess::stop() {
    if (pid_ <= 0 || status_) {
        return;
    }
    kill(pid_, SIGTERM);
    if (!wait_exit(std::chrono::seconds(3))) {
        kill(pid_, SIGKILL);
        wait_exit(std::chrono::seconds(3));
    }
}

} // namespace quorvane::hud::testing
