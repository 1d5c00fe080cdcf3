// The reading of libwayland's trace that the program's drag test relies on, and the number of
// commands it allows a slider's worker.
#include "drag_trace.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sstream>

namespace quorvane::hud::testing {
namespace {

using namespace std::chrono_literals;
using Kind = DragTraceEntry::Kind;

// A trace line as libwayland prints it, at `us` microseconds of its (wrapping) clock.
std::string at(std::uint32_t us, std::string_view text) {
    // Prints whole milliseconds padded to 7 and the microsecond remainder in three digits:
    // at(2100, ...) gives "[      2.100] ...".
    return fmt::format("[{:7}.{:03}] {}", us / 1000, us % 1000, text);
}

TEST(DragTrace, ReadsThePointersEventsAndTheCommitsOfTheSurfaceItIsOn) {
    const std::vector<std::string> lines = {
        at(1000, " -> wl_surface@40.commit()"), // before the pointer entered: not known yet
        at(2000, "wl_pointer@21.enter(10, wl_surface@40, 700.00000000, 24.00000000)"),
        at(2100, "wl_pointer@21.frame()"),
        at(3000, "wl_pointer@21.button(11, 706943, 272, 1)"),
        "(quorvane-hud:42): Gtk-WARNING **: 01:02:03.456: not a trace line",
        at(4000, "wl_pointer@21.motion(706959, 704.00000000, 24.00000000)"),
        at(4500, " -> wl_surface@25.commit()"), // the cursor's surface
        at(5000, " -> wl_surface@40.frame(new id wl_callback@41)"),
        at(5001, " -> wl_surface@40.commit()"),
        at(6000, "{Default Queue} wl_pointer@21.motion(706974, 708.00000000, 24.00000000)"),
        at(6500, "discarded wl_pointer@21.motion(706975, 709.00000000, 24.00000000)"),
        at(6600, "discarded [unknown]@30.[event 0](0 fd, 44 byte)"),
        at(7000, "wl_pointer@21.button(12, 707081, 272, 0)"),
    };
    // Times count from the first trace line, so the press at 3000 reads as 2000. The first commit
    // is dropped because no surface was entered yet, and surface 25's commit and the frame request
    // are skipped too. The discarded lines and the queue prefix still advance the clock, while the
    // GTK warning is ignored.
    EXPECT_EQ(read_drag_trace(lines), (std::vector<DragTraceEntry>{{Kind::Press, 2000},
                                                                   {Kind::Motion, 3000},
                                                                   {Kind::Commit, 4001},
                                                                   {Kind::Motion, 5000},
                                                                   {Kind::Release, 6000}}));
    // A request, a line with a queue name, and a discarded unknown object all begin with the time
    // prefix, so each counts as trace.
    EXPECT_TRUE(is_trace_line(lines[0]));
    EXPECT_TRUE(is_trace_line(lines[9]));
    EXPECT_TRUE(is_trace_line(lines[11]));
    EXPECT_FALSE(is_trace_line(lines[4]));
}

// 4294967.000 ms is 4294967000 µs. The next stamp, 500, differs from it by 500 + 296 modulo 2^32,
// which gives 796, and 15500 adds 15000 more.
TEST(DragTrace, CountsTimeOnAcrossTheClocksWrap) {
    // The trace prints microseconds modulo 2^32: 4294967.296 ms comes back as 0.000.
    const std::vector<std::string> lines = {
        at(4294967000u, "wl_pointer@21.button(11, 1, 272, 1)"),
        at(500, "wl_pointer@21.motion(2, 1.0, 1.0)"),
        at(15500, "wl_pointer@21.motion(3, 5.0, 1.0)"),
    };
    EXPECT_EQ(read_drag_trace(lines),
              (std::vector<DragTraceEntry>{
                  {Kind::Press, 0}, {Kind::Motion, 796}, {Kind::Motion, 15796}}));
}

// A drag written as entries at whole milliseconds: "P0 M15 C20 R30" is a press at 0 ms, a motion
// at 15, a commit at 20 and a release at 30.
std::vector<DragTraceEntry> drag(std::string_view text) {
    // Each word's first letter picks the kind and the rest is whole milliseconds, times 1000 for
    // microseconds. An unknown letter records a failure and is skipped.
    constexpr std::pair<char, Kind> kKinds[] = {
        {'P', Kind::Press}, {'M', Kind::Motion}, {'C', Kind::Commit}, {'R', Kind::Release}};
    std::vector<DragTraceEntry> trace;
    std::istringstream words{std::string(text)};
    for (std::string word; words >> word;) {
        const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                        [&](const auto& k) { return k.first == word[0]; });
        if (kind == std::end(kKinds)) {
            ADD_FAILURE() << "not an entry: " << word;
            continue;
        }
        trace.push_back({kind->second, std::stoll(word.substr(1)) * 1000});
    }
    return trace;
}

// With quiet at 50 ms, the late-frame row runs as follows. M15 to C90 is 75 ms, one pause, but 75
// - 50 leaves no room for a pause on each side. The last motion's repeat comes at C96, 66 ms
// later, for one more send. That makes 1 + 1 + 1 = 3 sends of 2 values. Without commits every span
// is kNever, which is why the unbounded row allows 4.
TEST(DragTrace, AllowsOneMoreSendPerPauseThatMayLieBetweenTwoValues) {
    struct Row {
        const char* what;
        const char* drag;
        std::size_t most_sends;
        std::size_t most_values;
    };
    const std::vector<Row> rows = {
        {"each motion drawn by the next frame", "P0 M15 C20 M30 C36 M45 C52 R60 C68", 1, 1},
        {"motions merged into one frame", "P0 M15 M20 M25 C40 C56 R60", 1, 1},
        {"a value and the next exactly the quiet time apart at most", "P0 M15 C20 M30 C65 C70 R75",
         1, 1},
        {"the client dispatches a motion long after the one before",
         "P0 M15 C20 M30 C36 C52 M100 C105 C121 R130", 2, 2},
        {"a late frame: two values, and the last and its repeat, may lie further apart than "
         "their motions",
         "P0 M15 C20 M30 C90 C96 R100", 3, 2},
        {"a repeat with a pause on each side", "P0 M15 C20 C80 M140 C145 C161 R170", 3, 2},
        {"no room for a pause on each side of the repeat", "P0 M15 C20 C80 M100 C105 C121 R130", 2,
         2},
        {"no frame after the last motions: nothing bounds their values", "P0 M15 C20 M30 R40", 4,
         2},
        {"only the first drag's motions count", "M5 P10 M15 C20 R30 C36 M200 P300 M400 C410", 1, 1},
        {"no motions", "P0 C20 R30", 0, 0},
    };
    for (const auto& row : rows) {
        const auto pauses = drag_pauses(drag(row.drag), 50ms);
        EXPECT_EQ(pauses.most_sends, row.most_sends) << row.what << ": " << pauses.to_string();
        EXPECT_EQ(pauses.most_values, row.most_values) << row.what << ": " << pauses.to_string();
    }
}

// Three motions give two gaps. Gap 0: 15 ms dispatched and 48 - 15 = 33 at most. Gap 1: 130 and
// 170 - 30 = 140, which is one send but no repeat, since M30's second commit at 64 is only 34 ms
// later. The last repeat is 180 - 160 = 20.
TEST(DragTrace, ReportsEachGapAsDispatchedAndAtMostWithTheSendsItAllows) {
    const auto pauses = drag_pauses(drag("P0 M15 M30 C48 C64 M160 C170 C180"), 50ms);
    ASSERT_EQ(pauses.gaps.size(), 2u);
    EXPECT_DOUBLE_EQ(pauses.gaps[0].dispatched_ms, 15.0);
    EXPECT_DOUBLE_EQ(pauses.gaps[0].at_most_ms, 33.0);
    EXPECT_EQ(pauses.gaps[1].sends, 1u);
    EXPECT_EQ(pauses.to_string(), "3 motions, at most 2 sends of 2 values; gaps in ms "
                                  "(dispatched/at most): 15.0/33.0 130.0/140.0+1; the last "
                                  "value's repeat at most 20.0 ms after it");
}

} // namespace
} // namespace quorvane::hud::testing
