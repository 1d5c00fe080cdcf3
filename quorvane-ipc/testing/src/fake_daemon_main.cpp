// quorvane-fake-daemon: runs a scripted FakeDaemon until it gets SIGINT or SIGTERM.
//
// Usage:
//   quorvane-fake-daemon --socket PATH [--script FILE] [--echo]
//
//   --socket PATH   listen here (a stale socket file is replaced; the file is removed on exit)
//   --script FILE   the replies and events, as a JSON file (below); without it every method
//                   gets an "err" reply with the code "method_not_found"
//   --echo          print every received line to standard output as "<connection> <line>"
//
// Once listening it prints "listening on PATH" to standard output. Exit status: 0 after a
// signal, 2 for a bad command line or script.
//
// Script file:
//   {
//     "replies": {
//       "get_volume": {"ok": {"percent": 40, "muted": false, ...}},
//       "toggle_mute": [{"err": {"code": "internal", "message": "no mixer"}}, {"ok": {...}}],
//       "logout": {"silent": true},
//       "stop_current": {"close": true},
//       "get_hud_scale": {"raw": "not json\n"},
//       "get_brightness": {"lines": ["{...}", "{...}"], "close_after": true}
//     },
//     "fallback": {"err": {"code": "method_not_found", "message": "unknown method"}},
//     "events": [
//       {"event": {"api_version": 1, "timestamp": "...", "payload": {...}}, "pause_ms": 0},
//       {"line": "raw text of one line", "pause_ms": 500}
//     ],
//     "repeat_events": false,
//     "close_after_events": false
//   }
//
// "subscribe_events" is answered {"ok": null} unless the script says otherwise. A list of replies
// answers the requests for that method in order and its last entry answers
// all further ones. Each reply holds exactly one of "ok", "err", "raw", "lines", "silent" or
// "close", and may add "close_after": true. Events go out after an "ok" reply to
// "subscribe_events": an "event" object is written as one compact line, a "line" as given plus
// a newline; "pause_ms" is the wait before the write.

#include "quorvane/testing/fake_daemon.hpp"

#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace {

using quorvane::testing::EventScript;
using quorvane::testing::EventStep;
using quorvane::testing::FakeDaemon;
using quorvane::testing::Json;
using quorvane::testing::Reply;

struct ScriptError {
    std::string message;
};

Reply read_reply(const Json& reply) {
    if (!reply.is_object()) {
        throw ScriptError{"a reply must be an object: " + reply.dump()};
    }
    std::optional<Reply> chosen;
    auto set = [&](Reply value) {
        if (chosen) {
            throw ScriptError{"a reply holds more than one kind: " + reply.dump()};
        }
        chosen = std::move(value);
    };
    if (reply.contains("ok")) {
        set(Reply::ok(reply.at("ok")));
    }
    if (reply.contains("err")) {
        const Json& err = reply.at("err");
        set(Reply::err(err.at("code").get<std::string>(), err.at("message").get<std::string>()));
    }
    if (reply.contains("raw")) {
        set(Reply::raw(reply.at("raw").get<std::string>()));
    }
    if (reply.contains("lines")) {
        set(Reply::lines(reply.at("lines").get<std::vector<std::string>>()));
    }
    if (reply.value("silent", false)) {
        set(Reply::silent());
    }
    if (reply.value("close", false)) {
        set(Reply::close());
    }
    if (!chosen) {
        throw ScriptError{"a reply needs ok, err, raw, lines, silent or close: " + reply.dump()};
    }
    return reply.value("close_after", false) ? chosen->and_close() : *chosen;
}

void load_script(FakeDaemon& daemon, const Json& script) {
    if (!script.is_object()) {
        throw ScriptError{"the script must be a JSON object"};
    }
    if (script.contains("replies")) {
        for (const auto& [method, reply] : script.at("replies").items()) {
            if (reply.is_array()) {
                std::vector<Reply> replies;
                for (const auto& each : reply) {
                    replies.push_back(read_reply(each));
                }
                daemon.on(method, std::move(replies));
            } else {
                daemon.on(method, read_reply(reply));
            }
        }
    }
    if (script.contains("fallback")) {
        daemon.set_fallback(read_reply(script.at("fallback")));
    }
    EventScript events;
    if (script.contains("events")) {
        for (const auto& step : script.at("events")) {
            const std::chrono::milliseconds pause{step.value("pause_ms", 0)};
            if (step.contains("event")) {
                events.steps.push_back(EventStep::line(step.at("event").dump(), pause));
            } else if (step.contains("line")) {
                events.steps.push_back(EventStep::line(step.at("line").get<std::string>(), pause));
            } else {
                throw ScriptError{"an event needs \"event\" or \"line\": " + step.dump()};
            }
        }
    }
    events.repeat = script.value("repeat_events", false);
    events.close_after = script.value("close_after_events", false);
    daemon.set_events(std::move(events));
}

int usage(const char* message) {
    std::fprintf(stderr,
                 "quorvane-fake-daemon: %s\n"
                 "usage: quorvane-fake-daemon --socket PATH [--script FILE] [--echo]\n",
                 message);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::string> socket;
    std::optional<std::string> script_file;
    bool echo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--socket" || arg == "--script") && i + 1 < argc) {
            (arg == "--socket" ? socket : script_file) = argv[++i];
        } else if (arg == "--echo") {
            echo = true;
        } else {
            return usage(("unexpected argument " + arg).c_str());
        }
    }
    if (!socket) {
        return usage("--socket is required");
    }

    Json script = Json::object();
    if (script_file) {
        std::ifstream in(*script_file);
        if (!in) {
            return usage(("cannot open " + *script_file).c_str());
        }
        script = Json::parse(in, nullptr, false);
        if (script.is_discarded()) {
            return usage(("not valid JSON: " + *script_file).c_str());
        }
    }

    // Block the stop signals before any thread starts, so that only sigtimedwait sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    FakeDaemon daemon(FakeDaemon::Options{.socket_path = *socket});
    try {
        load_script(daemon, script);
    } catch (const ScriptError& error) {
        return usage(error.message.c_str());
    } catch (const std::exception& error) {
        return usage((std::string("bad script: ") + error.what()).c_str());
    }
    std::cout << "listening on " << daemon.path().string() << std::endl;

    std::size_t printed = 0;
    const timespec tick{0, 100'000'000};
    for (;;) {
        const int signal = sigtimedwait(&stop_signals, nullptr, &tick);
        if (echo) {
            const auto lines = daemon.received();
            for (; printed < lines.size(); ++printed) {
                std::string text = lines[printed].bytes;
                if (!text.empty() && text.back() == '\n') {
                    text.pop_back();
                }
                std::cout << lines[printed].connection << ' ' << text << '\n';
            }
            std::cout.flush();
        }
        if (signal == SIGINT || signal == SIGTERM) {
            break;
        }
    }
    daemon.stop();
    return 0;
}
