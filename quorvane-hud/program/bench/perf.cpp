// quorvane-hud-perf: the bar with an active session counting down, side by side with a bare
// GTK 4 window, in the same headless compositor and renderer. Prints the time from start to
// the first frame on screen (median of several starts), the CPU time over a fixed span and the
// resident memory, with their ratios. Runs inside the harness (benchmarks/perf.sh).
//
//   quorvane-hud-perf BAR BARE_WINDOW [SECONDS=60] [STARTS=5]
//   quorvane-hud-perf --with-daemon COMMAND [ARGS...]
//
// The second form serves the same fake daemon to one command (QUORVANE_SOCKET is set for it)
// and returns its status, for looking at the bar with a profiler: strace, perf, heaptrack ...

#include "bar_process.hpp"
#include "quorvane/hud/harness/harness.hpp"
#include "quorvane/testing/fake_daemon.hpp"
#include "quorvane/testing/wire.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quorvane::hud::testing::ChildProcess;
using quorvane::testing::FakeDaemon;
using quorvane::testing::Reply;
namespace wire = quorvane::testing::wire;
namespace harness = quorvane::hud::harness;

// The top-left corner of the screen as raw pixels; it changes when a surface is drawn there.
std::string corner() {
    auto out = harness::run_program({"grim", "-g", "0,0 4x4", "-t", "ppm", "-"});
    return out ? *out : std::string();
}

double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; fields >> w;) {
        f.push_back(w);
    }
    // Fields 14 and 15 of the file (utime, stime) are 11 and 12 after the state field.
    double ticks = std::stod(f.at(11)) + std::stod(f.at(12));
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double rss_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

std::map<std::string, std::optional<std::string>> bar_env(const FakeDaemon& daemon) {
    return {{"QUORVANE_SOCKET", daemon.path().string()}, {"NO_COLOR", "1"}};
}

// Milliseconds from the start of the process to its first frame in the top-left corner.
std::optional<double> first_frame(const std::vector<std::string>& argv,
                                  const std::map<std::string, std::optional<std::string>>& env,
                                  const std::string& background) {
    auto t0 = std::chrono::steady_clock::now();
    ChildProcess child(argv, env);
    std::optional<double> result;
    while (std::chrono::steady_clock::now() - t0 < 15s) {
        std::string now = corner();
        if (!now.empty() && now != background) {
            result =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
            break;
        }
    }
    child.stop();
    // Wait until the corner shows the empty desktop again.
    for (int i = 0; i < 100 && corner() != background; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    return result;
}

// "min-max" of the starts, so that the noise shows next to the median.
std::string spread(std::vector<double> v) {
    if (v.empty()) {
        return "no start";
    }
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return std::to_string(static_cast<int>(*lo + 0.5)) + "-" +
           std::to_string(static_cast<int>(*hi + 0.5));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void serve_session(FakeDaemon& daemon) {
    daemon.on("get_volume", Reply::ok(wire::volume_info(40, false)));
    daemon.on("get_brightness", Reply::ok(wire::brightness_info(70, true, true, false)));
    daemon.on("get_hud_scale", Reply::ok(1.0));
    daemon.on(
        "get_display_state",
        Reply::ok(wire::display_state("single_internal", harness::default_output(), std::nullopt)));
    daemon.on("service_state", Reply::ok(wire::snapshot(wire::session_info("Chess", 7200, true),
                                                        {{"dns", true}, {"https", true}})));
    daemon.on("subscribe_events", Reply::ok(nullptr));
    daemon.set_fallback(Reply::ok(nullptr));
}

int run_with_daemon(int argc, char** argv) {
    FakeDaemon daemon;
    serve_session(daemon);
    std::vector<std::string> command(argv, argv + argc);
    auto env = bar_env(daemon);
    env["NO_COLOR"] = std::nullopt;
    ChildProcess child(command, env);
    auto status = child.wait_exit(std::chrono::hours(24));
    std::fputs(child.out_text().c_str(), stdout);
    std::fputs(child.err_text().c_str(), stderr);
    return status.value_or(1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string_view(argv[1]) == "--with-daemon") {
        return run_with_daemon(argc - 2, argv + 2);
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: quorvane-hud-perf BAR BARE_WINDOW [SECONDS] [STARTS]\n");
        return 2;
    }
    const std::string bar = argv[1];
    const std::string bare = argv[2];
    const int seconds = argc > 3 ? std::stoi(argv[3]) : 60;
    const int starts = argc > 4 ? std::stoi(argv[4]) : 5;

    FakeDaemon daemon;
    serve_session(daemon);

    const std::string background = corner();
    if (background.empty()) {
        std::fprintf(stderr, "perf: grim failed\n");
        return 1;
    }

    std::vector<double> bar_ms, bare_ms;
    for (int i = 0; i < starts; ++i) {
        if (auto ms = first_frame({bar}, bar_env(daemon), background)) {
            bar_ms.push_back(*ms);
        }
        if (auto ms = first_frame({bare}, {}, background)) {
            bare_ms.push_back(*ms);
        }
    }

    // Both at once, each measured on its own process.
    ChildProcess bar_proc({bar}, bar_env(daemon));
    ChildProcess bare_proc({bare}, {});
    std::this_thread::sleep_for(5s); // start-up and the first refresh ticks are over
    double bar_cpu0 = cpu_seconds(bar_proc.pid());
    double bare_cpu0 = cpu_seconds(bare_proc.pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double bar_cpu = (cpu_seconds(bar_proc.pid()) - bar_cpu0) / seconds * 100.0;
    double bare_cpu = (cpu_seconds(bare_proc.pid()) - bare_cpu0) / seconds * 100.0;
    double bar_rss = rss_mib(bar_proc.pid());
    double bare_rss = rss_mib(bare_proc.pid());
    bool bar_alive = !bar_proc.wait_exit(0ms).has_value();

    double bar_first = median(bar_ms);
    double bare_first = median(bare_ms);
    std::printf("renderer: GSK_RENDERER=%s, compositor: headless sway (pixman)\n",
                std::getenv("GSK_RENDERER") ? std::getenv("GSK_RENDERER") : "default");
    std::printf("first frame, median of %zu/%zu starts: bar %.0f ms (%s), bare window %.0f ms "
                "(%s), ratio %.2f (goal <= 1.3)\n",
                bar_ms.size(), bare_ms.size(), bar_first, spread(bar_ms).c_str(), bare_first,
                spread(bare_ms).c_str(), bare_first > 0 ? bar_first / bare_first : 0.0);
    std::printf("CPU over %d s (session counting down): bar %.3f %% of one core (goal <= 0.3 %%), "
                "bare window %.3f %%\n",
                seconds, bar_cpu, bare_cpu);
    std::printf("resident memory: bar %.1f MiB, bare window %.1f MiB, ratio %.2f (goal <= 1.3)\n",
                bar_rss, bare_rss, bare_rss > 0 ? bar_rss / bare_rss : 0.0);
    std::printf("bar still running at the end: %s\n", bar_alive ? "yes" : "NO");
    return bar_alive ? 0 : 1;
}
