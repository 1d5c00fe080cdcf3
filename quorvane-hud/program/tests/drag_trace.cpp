#include "drag_trace.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include <regex>

namespace quorvane::hud::testing {

namespace {

// Every trace line starts with the time: "[%7u.%03u] ", the microseconds modulo 2^32.
const std::regex kTracePrefix(R"(^\[\s*\d+\.\d{3}\] )");

// After the time, an optional "{queue name} " (newer libwayland), "discarded " for events that
// reached no listener, " -> " for requests, then "interface@id.message(arguments)". Events for
// objects the client already destroyed read "discarded [unknown]@30.[event 0](...)" instead.
const std::regex kTraceLine(
    R"(^\[\s*(\d+)\.(\d{3})\] (?:\{[^}]*\} )?(discarded )?( -> )?(\w+)@(\d+)\.(\w+)\((.*)\)$)");

struct TraceLine {
    std::uint32_t clock_us; // as printed: wraps around every 2^32 microseconds
    bool dispatched;        // an event that reached its listener
    bool request;
    std::string interface;
    std::uint32_t id;
    std::string message;
    std::string arguments;
};

std::optional<TraceLine> parse(const std::string& line) {
    std::smatch m;
    if (!std::regex_match(line, m, kTraceLine)) {
        return std::nullopt;
    }
    return TraceLine{
        .clock_us = static_cast<std::uint32_t>(std::stoull(m[1]) * 1000 + std::stoull(m[2])),
        .dispatched = !m[3].matched,
        .request = m[4].matched,
        .interface = m[5],
        .id = static_cast<std::uint32_t>(std::stoul(m[6])),
        .message = m[7],
        .arguments = m[8],
    };
}

// The surface in the arguments of wl_pointer.enter ("serial, wl_surface@40, x, y").
std::optional<std::uint32_t> entered_surface(const std::string& arguments) {
    static const std::regex surface(R"(wl_surface@(\d+))");
    std::smatch m;
    if (!std::regex_search(arguments, m, surface)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::stoul(m[1]));
}

// wl_pointer.button's last argument: 1 pressed, 0 released.
DragTraceEntry::Kind button_kind(const std::string& arguments) {
    return arguments.ends_with(", 1") ? DragTraceEntry::Kind::Press : DragTraceEntry::Kind::Release;
}

// What the line stands for, given the surface the pointer last entered; updates that surface.
std::optional<DragTraceEntry::Kind> classify(const TraceLine& line,
                                             std::optional<std::uint32_t>& surface) {
    if (line.request) {
        const bool commit = line.interface == "wl_surface" && line.message == "commit";
        return commit && surface == line.id ? std::optional(DragTraceEntry::Kind::Commit)
                                            : std::nullopt;
    }
    if (!line.dispatched || line.interface != "wl_pointer") {
        return std::nullopt;
    }
    if (line.message == "enter") {
        surface = entered_surface(line.arguments);
    } else if (line.message == "motion") {
        return DragTraceEntry::Kind::Motion;
    } else if (line.message == "button") {
        return button_kind(line.arguments);
    }
    return std::nullopt;
}

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// The position of the first commit after entry `index`; the trace's size when there is none.
std::size_t commit_after(const std::vector<DragTraceEntry>& trace, std::size_t index) {
    auto it = std::find_if(
        trace.begin() + static_cast<std::ptrdiff_t>(index) + 1, trace.end(),
        [](const DragTraceEntry& e) { return e.kind == DragTraceEntry::Kind::Commit; });
    return static_cast<std::size_t>(it - trace.begin());
}

// When a motion was dispatched, and when the first and the second commit after it were made
// (kNever for those that were not).
struct MotionFrames {
    std::int64_t dispatched;
    std::int64_t first_commit;
    std::int64_t second_commit;
};

MotionFrames frames_of(const std::vector<DragTraceEntry>& trace, std::size_t motion) {
    const auto at = [&](std::size_t index) {
        return index < trace.size() ? trace[index].at_us : kNever;
    };
    const std::size_t first = commit_after(trace, motion);
    const std::size_t second = first < trace.size() ? commit_after(trace, first) : first;
    return {trace[motion].at_us, at(first), at(second)};
}

// `later` - `earlier`, or kNever when `later` never came.
std::int64_t span(std::int64_t earlier, std::int64_t later) {
    return later == kNever ? kNever : later - earlier;
}

// The positions of the motions between the first press and the release after it.
std::vector<std::size_t> drag_motions(const std::vector<DragTraceEntry>& trace) {
    std::vector<std::size_t> motions;
    bool pressed = false;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        switch (trace[i].kind) {
        case DragTraceEntry::Kind::Press:
            pressed = true;
            break;
        case DragTraceEntry::Kind::Release:
            if (pressed) {
                return motions;
            }
            break;
        case DragTraceEntry::Kind::Motion:
            if (pressed) {
                motions.push_back(i);
            }
            break;
        case DragTraceEntry::Kind::Commit:
            break;
        }
    }
    return motions;
}

double to_ms(std::int64_t us) {
    return us == kNever ? std::numeric_limits<double>::infinity()
                        : static_cast<double>(us) / 1000.0;
}

} // namespace

bool is_trace_line(std::string_view line) {
    return std::regex_search(std::string(line), kTracePrefix);
}

std::vector<DragTraceEntry> read_drag_trace(const std::vector<std::string>& lines) {
    std::vector<DragTraceEntry> trace;
    std::optional<std::uint32_t> surface;
    std::optional<std::uint32_t> previous_clock;
    std::int64_t at_us = 0;
    for (const auto& text : lines) {
        const auto line = parse(text);
        if (!line) {
            continue;
        }
        if (previous_clock) {
            at_us += static_cast<std::uint32_t>(line->clock_us - *previous_clock);
        }
        previous_clock = line->clock_us;
        if (const auto kind = classify(*line, surface)) {
            trace.push_back({*kind, at_us});
        }
    }
    return trace;
}

DragPauses drag_pauses(const std::vector<DragTraceEntry>& trace, std::chrono::microseconds quiet) {
    std::vector<MotionFrames> motions;
    for (const std::size_t index : drag_motions(trace)) {
        motions.push_back(frames_of(trace, index));
    }
    DragPauses pauses;
    pauses.motions = motions.size();
    if (motions.empty()) {
        return pauses;
    }
    const auto longer = [&](std::int64_t us) { return us > quiet.count(); };
    pauses.most_sends = 1;
    pauses.most_values = 1;
    for (std::size_t k = 0; k + 1 < motions.size(); ++k) {
        const MotionFrames& a = motions[k];
        const MotionFrames& b = motions[k + 1];
        const std::int64_t at_most = span(a.dispatched, b.first_commit);
        const bool pause = longer(at_most);
        // A pause on each side of a's repeat: both fit between the two values.
        const bool repeat_apart = at_most != kNever ? longer(at_most - quiet.count()) : true;
        const bool repeat_paused = repeat_apart && longer(span(a.dispatched, a.second_commit)) &&
                                   longer(span(a.first_commit, b.first_commit));
        const std::size_t sends = pause ? (repeat_paused ? 2 : 1) : 0;
        pauses.gaps.push_back({to_ms(b.dispatched - a.dispatched), to_ms(at_most), sends});
        pauses.most_sends += sends;
        pauses.most_values += sends > 0 ? 1 : 0;
    }
    const MotionFrames& last = motions.back();
    const std::int64_t last_repeat = span(last.dispatched, last.second_commit);
    pauses.last_repeat_ms = to_ms(last_repeat);
    pauses.most_sends += longer(last_repeat) ? 1 : 0;
    return pauses;
}

std::string DragPauses::to_string() const {
    std::string text = fmt::format(
        "{} motions, at most {} sends of {} values; gaps in ms (dispatched/at most):", motions,
        most_sends, most_values);
    for (const Gap& gap : gaps) {
        text += fmt::format(" {:.1f}/{:.1f}", gap.dispatched_ms, gap.at_most_ms);
        text += gap.sends > 0 ? fmt::format("+{}", gap.sends) : "";
    }
    return text +
           fmt::format("; the last value's repeat at most {:.1f} ms after it", last_repeat_ms);
}

} // namespace quorvane::hud::testing
