// Load run of the event thread: a fake daemon pushes a flood of mixed events
// (volume, full state with a session, connectivity, scale) as fast as the socket
// takes them, while a reader thread copies every cell out once a millisecond the
// way the toolkit thread does. Prints events applied per second and how long the
// reads took (the longest, the median and the tail), once with logging at INFO and once at DEBUG (each event rendered
// and written, standard output sent to /dev/null for that run), side by side.
//
//   quorvane-hud-state-load-bench [events]     (default 1000000)

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <quorvane/hud/event_loop.hpp>
#include <quorvane/hud/logging.hpp>
#include <quorvane/hud/state.hpp>
#include <quorvane/testing/fake_daemon.hpp>
#include <quorvane/testing/wire.hpp>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
using quorvane::hud::CellVersions;
using quorvane::hud::SharedState;
using quorvane::testing::EventStep;
using quorvane::testing::FakeDaemon;
using quorvane::testing::Reply;
namespace wire = quorvane::testing::wire;

constexpr std::size_t kLinesPerWrite = 2000;

std::string line(const Json& payload) {
    return wire::event(payload, "2024-05-01T10:00:05.250+02:00") + "\n";
}

Json session_snapshot(int i) {
    return wire::state_changed(
        wire::snapshot(wire::session_info("Minecraft", 3000 - i % 3000, true),
                       {{"dns", true}, {"http", i % 2 == 0}}));
}

struct Mix {
    std::vector<EventStep> steps;
    std::size_t volume = 0;
    std::size_t state = 0;
    std::size_t internet = 0;
    std::size_t scale = 0;
};

// The event lines, cut into large writes.
Mix build_mix(std::size_t events) {
    Mix mix;
    std::string chunk;
    for (std::size_t i = 0; i < events; ++i) {
        const int n = static_cast<int>(i);
        switch (i % 4) {
        case 0:
            chunk += line(wire::volume_changed(n % 101, n % 7 == 0));
            ++mix.volume;
            break;
        case 1:
            chunk += line(session_snapshot(n));
            ++mix.state;
            break;
        case 2:
            chunk +=
                line(wire::internet_status_changed("target-" + std::to_string(n % 5), n % 3 == 0));
            ++mix.internet;
            break;
        default:
            chunk += line(wire::hud_scale_changed(0.75 + (n % 8) * 0.25));
            ++mix.scale;
            break;
        }
        if ((i + 1) % kLinesPerWrite == 0 || i + 1 == events) {
            // The pause on the first chunk keeps it out of the subscription reply's
            // write; from then on the daemon writes chunk after chunk without pause.
            mix.steps.push_back(EventStep{std::move(chunk), mix.steps.empty() ? 1ms : 0ms});
            chunk.clear();
        }
    }
    return mix;
}

void script_seeds(FakeDaemon& daemon) {
    daemon.on("get_volume", Reply::ok(wire::volume_info(40, false)));
    daemon.on("get_brightness", Reply::ok(wire::brightness_info(70, true, false, false)));
    daemon.on("get_hud_scale", Reply::ok(1.0));
    daemon.on("get_display_state",
              Reply::ok(wire::display_state("single_internal", std::nullopt, std::nullopt)));
    daemon.on("service_state", Reply::ok(wire::snapshot()));
    daemon.on("subscribe_events", Reply::ok());
}

struct Result {
    double seconds = 0;
    std::size_t events = 0;
    std::size_t reads = 0;
    // Every read, including those during which the scheduler took the CPU away.
    Clock::duration longest_read{};
    // Reads that kept the CPU throughout: their time is the lock wait plus the copy.
    Clock::duration longest_unpreempted_read{};
    std::vector<Clock::duration> unpreempted_reads;
    std::size_t preempted_reads = 0;
    // Reads that went to sleep (a voluntary switch: blocked on the lock).
    std::size_t blocked_reads = 0;
    Clock::duration longest_blocked_read{};
    bool complete = false;
};

struct Switches {
    long voluntary;
    long involuntary;
};

Switches switches() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw};
}

// Copies every cell out once a millisecond, timing each copy and telling lock
// waits (the thread sleeps) from preemption (the scheduler runs something else).
void read_every_millisecond(const SharedState& state, const std::atomic<bool>& done,
                            Result& result) {
    auto next = Clock::now();
    while (!done.load(std::memory_order_relaxed)) {
        auto timed = [&](auto&& read) {
            const Switches before = switches();
            const auto start = Clock::now();
            auto value = read();
            const auto took = Clock::now() - start;
            const Switches after = switches();
            (void)value;
            result.longest_read = std::max(result.longest_read, took);
            if (after.involuntary != before.involuntary) {
                ++result.preempted_reads;
            } else {
                result.longest_unpreempted_read = std::max(result.longest_unpreempted_read, took);
                result.unpreempted_reads.push_back(took);
            }
            if (after.voluntary != before.voluntary) {
                ++result.blocked_reads;
                result.longest_blocked_read = std::max(result.longest_blocked_read, took);
            }
        };
        timed([&] { return state.session_state(); });
        timed([&] { return state.volume_info(); });
        timed([&] { return state.brightness_info(); });
        timed([&] { return state.scale_factor(); });
        timed([&] { return state.internet_status(); });
        timed([&] { return state.is_suspended(); });
        timed([&] { return state.display_state(); });
        ++result.reads;
        next += 1ms;
        std::this_thread::sleep_until(next);
    }
}

Result run(const Mix& mix, std::size_t events) {
    FakeDaemon daemon;
    script_seeds(daemon);
    daemon.set_events({.steps = mix.steps, .close_after = true});

    SharedState state;
    std::atomic<bool> done{false};
    Result result;
    result.events = events;

    quorvane::hud::EventLoopOptions options;
    options.stream_retry_pause = 1s; // a broken stream shows as a second connection
    std::jthread loop([&daemon, state, options](std::stop_token stop) mutable {
        options.stop = stop;
        (void)quorvane::hud::run_event_loop(daemon.path(), state, options);
    });
    std::thread reader(read_every_millisecond, std::cref(state), std::cref(done), std::ref(result));

    // Seeds: one write to each cell; then the events add theirs.
    const CellVersions target{
        .session = 1 + mix.state,
        .volume = 1 + mix.volume,
        .brightness = 1,
        .scale = 1 + mix.scale,
        .internet = 1 + mix.state + mix.internet,
        .suspended = 1 + mix.state,
        .display = 1,
    };
    Clock::time_point start{};
    if (daemon.wait_for_requests(6, 10s)) {
        start = Clock::now();
        const auto give_up = start + 300s;
        // A second connection means the stream broke before the end of the script.
        while (state.versions() != target && daemon.connection_count() == 1 &&
               Clock::now() < give_up) {
            std::this_thread::sleep_for(200us);
        }
        result.complete = state.versions() == target;
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    done = true;
    reader.join();
    loop.request_stop();
    daemon.stop();
    loop.join();
    return result;
}

// Swallows standard output while it lives, keeping only the ERROR lines, which
// tell why a run did not complete.
class QuietStdout {
public:
    QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            std::perror("pipe2");
            std::exit(2);
        }
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
        drain_ = std::thread([this, fd = fds[0]] {
            std::string pending;
            char buf[1 << 16];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) {
                pending.append(buf, static_cast<std::size_t>(n));
                std::size_t start = 0;
                std::size_t end;
                while ((end = pending.find('\n', start)) != std::string::npos) {
                    const std::string_view line(pending.data() + start, end - start);
                    if (line.find("ERROR") != std::string_view::npos) {
                        errors_.emplace_back(line);
                    }
                    start = end + 1;
                }
                pending.erase(0, start);
            }
            ::close(fd);
        });
    }
    ~QuietStdout() {
        ::dup2(saved_, STDOUT_FILENO); // closes the pipe's last write end
        ::close(saved_);
        drain_.join();
        for (const auto& line : errors_) {
            std::printf("%s\n", line.c_str());
        }
    }

private:
    int saved_;
    std::thread drain_;
    std::vector<std::string> errors_;
};

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// The read time below which `fraction` of the reads that kept the CPU stayed.
double percentile_micros(std::vector<Clock::duration> reads, double fraction) {
    if (reads.empty()) {
        return 0;
    }
    const auto k = static_cast<std::size_t>(fraction * static_cast<double>(reads.size() - 1));
    std::nth_element(reads.begin(), reads.begin() + static_cast<std::ptrdiff_t>(k), reads.end());
    return micros(reads[k]);
}

void print(const char* name, const Result& r) {
    const double waited = micros(r.longest_unpreempted_read);
    std::printf("%-5s %zu events%s in %.3f s: %.0f events/s\n", name, r.events,
                r.complete ? "" : " (INCOMPLETE)", r.seconds,
                static_cast<double>(r.events) / r.seconds);
    std::printf("      reader: %zu rounds of 7 reads; longest read holding the CPU (lock wait + "
                "copy) %.1f us (%s 1 ms)\n",
                r.reads, waited, waited < 1000.0 ? "under" : "OVER");
    std::printf("      reads holding the CPU: median %.2f us, 99th percentile %.2f us, 99.9th "
                "percentile %.2f us\n",
                percentile_micros(r.unpreempted_reads, 0.5),
                percentile_micros(r.unpreempted_reads, 0.99),
                percentile_micros(r.unpreempted_reads, 0.999));
    std::printf("      reads that slept (a lock or the allocator): %zu (longest %.1f us); reads "
                "preempted by the "
                "scheduler: %zu (longest read of all %.1f us)\n",
                r.blocked_reads, micros(r.longest_blocked_read), r.preempted_reads,
                micros(r.longest_read));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::unsetenv(quorvane::hud::log::kFilterVariable);
    std::size_t events = 1'000'000;
    if (argc > 1) {
        events = std::strtoull(argv[1], nullptr, 10);
    }
    const Mix mix = build_mix(events);

    quorvane::hud::log::install("info");
    // The same reader with nothing writing: how long reads take on this machine
    // without any lock held against them.
    Result idle;
    {
        SharedState state;
        std::atomic<bool> done{false};
        std::thread reader(read_every_millisecond, std::cref(state), std::cref(done),
                           std::ref(idle));
        std::this_thread::sleep_for(2s);
        done = true;
        reader.join();
    }
    const Result info = run(mix, events);

    Result debug;
    {
        QuietStdout quiet;
        quorvane::hud::log::install("debug");
        debug = run(mix, events);
        quorvane::hud::log::install("off");
    }

    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("load average during the run: %.1f (%u CPUs)\n", load[0],
                std::thread::hardware_concurrency());
    std::printf("IDLE  reader alone: %zu rounds; longest read holding the CPU %.1f us (median %.2f "
                "us); reads that slept: %zu (longest %.1f us); preempted: %zu (longest read of all "
                "%.1f us)\n",
                idle.reads, micros(idle.longest_unpreempted_read),
                percentile_micros(idle.unpreempted_reads, 0.5), idle.blocked_reads,
                micros(idle.longest_blocked_read), idle.preempted_reads, micros(idle.longest_read));
    print("INFO", info);
    print("DEBUG", debug);
    std::printf("events per second, DEBUG run / INFO run: %.2f\n", info.seconds / debug.seconds);
    return info.complete && debug.complete ? 0 : 1;
}
