// quorvane-chaos-daemon: a daemon that misbehaves on purpose, for the soak script. Each new
// connection gets the next behaviour of a fixed cycle:
//
//   stream     answers every request, streams valid events (sessions, warnings, volume,
//              brightness, connectivity; with --scale-changes a scale factor every two
//              seconds, going on through 1.0, 1.5, 1.0, 2.0 from one stream to the next) for
//              six seconds, then closes in the middle of a line
//   garbage    answers the first request with bytes that are not JSON (nor UTF-8)
//   huge-reply answers the first request with a line of more than 16 MiB
//   unknown    answers properly, then sends an event of a type nobody knows
//   silent     accepts and never answers
//   cut-seed   answers the first request with half a line and closes
//   huge-event answers properly, then sends an event line of more than 16 MiB
//
//   quorvane-chaos-daemon [--scale-changes] SOCKET [BEHAVIOUR...]
//
// With BEHAVIOURs given, only those are cycled through, in the order given.
//
// Prints "listening on SOCKET" once ready, then one line per connection with its behaviour.
// Runs until SIGTERM or SIGINT.

#include "quorvane/testing/wire.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
namespace wire = quorvane::testing::wire;

std::atomic<bool> stopping{false};
bool scale_changes = false;
void on_signal(int) {
    stopping = true;
}

const char* kBehaviours[] = {"stream", "garbage",  "huge-reply", "unknown",
                             "silent", "cut-seed", "huge-event"};
constexpr std::size_t kHuge = 17u * 1024 * 1024;

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads one line; none when the peer closed or the daemon stops.
std::optional<std::string> read_line(int fd, std::string& buffer) {
    for (;;) {
        auto nl = buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            return line;
        }
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, 200);
        if (stopping) {
            return std::nullopt;
        }
        if (r <= 0) {
            continue;
        }
        char chunk[4096];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return std::nullopt;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

Json snapshot(bool with_session) {
    std::optional<Json> session;
    if (with_session) {
        session = wire::session_info("Chess", 600, true);
    }
    return wire::snapshot(session, {{"dns", true}});
}

Json answer(const std::string& method) {
    if (method == "get_volume" || method == "toggle_mute" || method == "set_volume") {
        return wire::volume_info(40, false);
    }
    if (method == "get_brightness" || method == "set_brightness" ||
        method == "set_auto_brightness") {
        return wire::brightness_info(70, true, true, false);
    }
    if (method == "get_hud_scale") {
        return 1.0;
    }
    if (method == "get_display_state") {
        return wire::display_state("single_internal", "HEADLESS-1", std::nullopt);
    }
    if (method == "service_state") {
        return snapshot(true);
    }
    return nullptr;
}

std::string reply_line(const std::string& request, const Json& value) {
    Json id = 0;
    try {
        id = Json::parse(request).value("request_id", Json(0));
    } catch (const Json::exception&) {
    }
    return Json({{"request_id", id}, {"api_version", 1}, {"result", {{"ok", value}}}}).dump() +
           "\n";
}

std::string method_of(const std::string& request) {
    try {
        return Json::parse(request).value("method", "");
    } catch (const Json::exception&) {
        return "";
    }
}

std::string event_line(const Json& payload) {
    return wire::event(payload) + "\n";
}

// Answers requests until "subscribe_events" has been answered; false when the peer left.
bool serve_until_subscribed(int fd, std::string& buffer) {
    while (auto line = read_line(fd, buffer)) {
        std::string method = method_of(*line);
        if (!write_all(fd, reply_line(*line, answer(method)))) {
            return false;
        }
        if (method == "subscribe_events") {
            return true;
        }
    }
    return false;
}

constexpr double kScales[] = {1.0, 1.5, 1.0, 2.0};
constexpr int kRoundsPerStream = 24;
constexpr int kScaleEventsPerStream = kRoundsPerStream / 8; // one in every 8 rounds

// The number of scale events that the valid streams before connection `index` have sent, so
// that the factors go on through kScales from one stream to the next instead of starting over.
std::size_t scale_events_before(std::size_t index, const std::vector<std::string>& cycle) {
    const auto streams_in = [&](std::size_t count) {
        return static_cast<std::size_t>(std::count(
            cycle.begin(), cycle.begin() + static_cast<std::ptrdiff_t>(count), "stream"));
    };
    const std::size_t streams =
        index / cycle.size() * streams_in(cycle.size()) + streams_in(index % cycle.size());
    return streams * kScaleEventsPerStream;
}

void stream_events(int fd, std::size_t first_scale_event) {
    for (int i = 0; i < kRoundsPerStream && !stopping; ++i) {
        Json payload;
        switch (i % 8) {
        case 0:
            payload = wire::session_started("Chess " + std::to_string(i), 90, true);
            break;
        case 1:
            payload = wire::warning_issued(59, i % 16 == 1 ? "critical" : "warn", std::nullopt);
            break;
        case 2:
            payload = wire::volume_changed((i * 7) % 101, i % 3 == 0);
            break;
        case 3:
            payload = wire::internet_status_changed("check-" + std::to_string(i % 5), i % 2 == 0);
            break;
        case 4:
            if (scale_changes) {
                const std::size_t event = first_scale_event + static_cast<std::size_t>(i / 8);
                payload = wire::hud_scale_changed(kScales[event % std::size(kScales)]);
            } else {
                payload = wire::system_resumed();
            }
            break;
        case 5:
            payload = wire::brightness_changed((i * 11) % 101, i % 2 == 0);
            break;
        case 6:
            payload = wire::session_expiring();
            break;
        default:
            payload = wire::session_ended();
            break;
        }
        if (!write_all(fd, event_line(payload))) {
            return;
        }
        std::this_thread::sleep_for(250ms);
    }
    // Close in the middle of a line.
    std::string line = event_line(wire::volume_changed(10, false));
    write_all(fd, line.substr(0, line.size() / 2));
}

void hold_until_closed(int fd) {
    std::string buffer;
    while (read_line(fd, buffer)) {
    }
}

void serve(int fd, std::size_t index, const std::vector<std::string>& cycle) {
    std::string behaviour = cycle[index % cycle.size()];
    std::printf("connection %zu: %s\n", index, behaviour.c_str());
    std::fflush(stdout);
    std::string buffer;
    if (behaviour == "stream") {
        if (serve_until_subscribed(fd, buffer)) {
            stream_events(fd, scale_events_before(index, cycle));
        }
    } else if (behaviour == "garbage") {
        if (read_line(fd, buffer)) {
            write_all(fd, "\xff\xfe{{{ not json at all \x01\x02\n");
            hold_until_closed(fd);
        }
    } else if (behaviour == "huge-reply") {
        if (read_line(fd, buffer)) {
            std::string huge = "{\"request_id\":1,\"api_version\":1,\"result\":{\"ok\":\"";
            huge.append(kHuge, 'x');
            huge += "\"}}\n";
            write_all(fd, huge);
            hold_until_closed(fd);
        }
    } else if (behaviour == "unknown") {
        if (serve_until_subscribed(fd, buffer)) {
            write_all(fd, event_line(wire::volume_changed(55, false)));
            write_all(fd, event_line({{"type", "brand_new_event"}, {"anything", 1}}));
            hold_until_closed(fd);
        }
    } else if (behaviour == "silent") {
        hold_until_closed(fd);
    } else if (behaviour == "cut-seed") {
        if (auto line = read_line(fd, buffer)) {
            std::string reply = reply_line(*line, answer(method_of(*line)));
            write_all(fd, reply.substr(0, reply.size() / 2));
        }
    } else { // huge-event
        if (serve_until_subscribed(fd, buffer)) {
            std::string huge = R"({"api_version":1,"timestamp":")" + wire::time_from_now(0) +
                               R"(","payload":{"type":"session_started","label":")";
            huge.append(kHuge, 'y');
            huge += "\"}}\n";
            write_all(fd, huge);
            hold_until_closed(fd);
        }
    }
    close(fd);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--scale-changes") {
        scale_changes = true;
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: quorvane-chaos-daemon [--scale-changes] SOCKET [BEHAVIOUR...]\n");
        return 2;
    }
    std::vector<std::string> cycle(argv + 2, argv + argc);
    for (const auto& b : cycle) {
        if (std::find(std::begin(kBehaviours), std::end(kBehaviours), b) == std::end(kBehaviours)) {
            std::fprintf(stderr, "chaos: unknown behaviour %s\n", b.c_str());
            return 2;
        }
    }
    if (cycle.empty()) {
        cycle.assign(std::begin(kBehaviours), std::end(kBehaviours));
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof addr.sun_path) {
        std::fprintf(stderr, "chaos: socket path too long\n");
        return 2;
    }
    std::strcpy(addr.sun_path, argv[1]);
    unlink(argv[1]);
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 16) != 0) {
        std::perror("chaos: bind/listen");
        return 1;
    }
    std::printf("listening on %s\n", argv[1]);
    std::fflush(stdout);
    std::vector<std::thread> threads;
    std::size_t index = 0;
    while (!stopping) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) {
            continue;
        }
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        threads.emplace_back(serve, fd, index++, std::cref(cycle));
    }
    for (auto& t : threads) {
        t.join();
    }
    close(listener);
    unlink(argv[1]);
    return 0;
}
