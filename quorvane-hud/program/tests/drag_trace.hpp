// Test helper: what a client's libwayland trace (WAYLAND_DEBUG=client, written to its standard
// error) shows of a pointer drag, and how many commands that lets a slider's worker send.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::hud::testing {

// One trace line that matters for a drag: when the client dispatched a pointer event, or
// committed the surface the pointer is on. Times are microseconds of the trace's own clock.
struct DragTraceEntry {
    enum class Kind { Press, Motion, Release, Commit };
    Kind kind;
    std::int64_t at_us;
    bool operator==(const DragTraceEntry&) const = default;
};

// Whether `line` is one of libwayland's trace lines ("[1234567.890] wl_pointer@21.frame()").
bool is_trace_line(std::string_view line);

// The pointer's button presses, releases and motions, and the commits of the surface the pointer
// last entered, in the order of the trace; every other line is skipped.
std::vector<DragTraceEntry> read_drag_trace(const std::vector<std::string>& lines);

// The motions of the first drag in a trace (from its first press to the release after it).
//
// A toolkit hands a motion to the slider no earlier than it dispatched it, and no later than its
// next commit of the surface: it keeps the newest motion until the next frame starts, and that
// frame draws the moved slider and commits. So the slider values of two consecutive motions a
// and b came at most (first commit after b) - (dispatch of a) apart. A worker that sends the
// newest value once `quiet` passed without another may send one command for the last value,
// plus one for each such pair of motions that may lie more than `quiet` apart. Motions merged
// into one frame give fewer values, never a longer pause.
struct DragPauses {
    struct Gap {
        double dispatched_ms; // between the two motions' dispatch
        double at_most_ms;    // from the first's dispatch to the commit after the second
    };
    std::size_t motions = 0;
    std::vector<Gap> gaps;
    std::size_t most_sends = 0; // 0 without motions

    std::string to_string() const;
};
DragPauses drag_pauses(const std::vector<DragTraceEntry>& trace, std::chrono::microseconds quiet);

} // namespace quorvane::hud::testing
