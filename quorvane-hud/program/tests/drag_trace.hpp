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

// The motions of the first drag in a trace (from its first press to the release after it), and
// how many commands they allow a worker that sends the newest value once `quiet` passed without
// a newer one: one for the last value, plus one for each pause longer than `quiet` that may lie
// between two values; and how many of those may carry a value different from the one before.
//
// A toolkit hands a motion to the slider no earlier than it dispatched it, and no later than its
// next commit of the surface: it keeps the newest motion until the next frame starts, and that
// frame draws the moved slider and commits. Motions merged into one frame give fewer values,
// never a longer pause. So the values of two consecutive motions a and b came at most
// (first commit after b) - (dispatch of a) apart.
//
// GTK 4 also hands the slider the same position once more in the frame after the one that moved
// the knob (when no newer motion came first), which repeats the value. That repeat comes after
// the first commit after its motion, and at most (second commit after the motion) - (dispatch of
// the motion) after the value it repeats. A pause on each side of a repeat lets the worker send
// the same value twice.
struct DragPauses {
    struct Gap {
        double dispatched_ms; // between the two motions' dispatch
        double at_most_ms;    // from the first's dispatch to the commit after the second
        std::size_t sends;    // the commands the gap allows: 0, 1, or 2 with a repeat
    };
    std::size_t motions = 0;
    std::vector<Gap> gaps;
    double last_repeat_ms = 0;   // at most this long after the last value, its repeat
    std::size_t most_sends = 0;  // 0 without motions
    std::size_t most_values = 0; // sends whose value differs from the send before

    std::string to_string() const;
};
DragPauses drag_pauses(const std::vector<DragTraceEntry>& trace, std::chrono::microseconds quiet);

} // namespace quorvane::hud::testing
