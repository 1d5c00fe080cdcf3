// The reading of libwayland's trace that the program's drag test relies on, and the number of
// commands it allows a slider's worker.
#include "drag_trace.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quorvane::hud::testing {
namespace {

using namespace std::chrono_literals;
using Kind = DragTraceEntry::Kind;

// A trace line as libwayland prints it, at `us` microseconds of its (wrapping) clock.
std::string at(std::uint32_t us, std::string_view text) {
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
    EXPECT_EQ(read_drag_trace(lines), (std::vector<DragTraceEntry>{{Kind::Press, 2000},
                                                                   {Kind::Motion, 3000},
                                                                   {Kind::Commit, 4001},
                                                                   {Kind::Motion, 5000},
                                                                   {Kind::Release, 6000}}));
    EXPECT_TRUE(is_trace_line(lines[0]));
    EXPECT_TRUE(is_trace_line(lines[9]));
    EXPECT_TRUE(is_trace_line(lines[11]));
    EXPECT_FALSE(is_trace_line(lines[4]));
}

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

// A drag as entries at whole milliseconds.
std::vector<DragTraceEntry> drag(std::vector<std::pair<Kind, int>> entries) {
    std::vector<DragTraceEntry> trace;
    for (const auto& [kind, ms] : entries) {
        trace.push_back({kind, ms * 1000});
    }
    return trace;
}

TEST(DragTrace, AllowsOneMoreSendPerPairOfMotionsThatMayLieMoreThanTheQuietTimeApart) {
    constexpr auto P = Kind::Press;
    constexpr auto M = Kind::Motion;
    constexpr auto R = Kind::Release;
    constexpr auto C = Kind::Commit;
    struct Row {
        const char* what;
        std::vector<std::pair<Kind, int>> entries;
        std::size_t most_sends;
    };
    const std::vector<Row> rows = {
        {"each motion drawn by the next frame",
         {{P, 0}, {M, 15}, {C, 20}, {M, 30}, {C, 36}, {M, 45}, {C, 52}, {R, 60}},
         1},
        {"motions merged into one frame", {{P, 0}, {M, 15}, {M, 20}, {M, 25}, {C, 40}, {R, 60}}, 1},
        {"the first motion's value and the next frame exactly the quiet time apart",
         {{P, 0}, {M, 15}, {C, 20}, {M, 30}, {C, 65}, {R, 70}},
         1},
        {"the client dispatches a motion long after the one before",
         {{P, 0}, {M, 15}, {C, 20}, {M, 30}, {C, 36}, {M, 100}, {C, 105}, {R, 110}},
         2},
        {"a late frame: the values may lie further apart than their motions",
         {{P, 0}, {M, 15}, {C, 20}, {M, 30}, {C, 90}, {R, 100}},
         2},
        {"no frame after the last motion", {{P, 0}, {M, 15}, {C, 20}, {M, 30}, {R, 40}}, 2},
        {"only the first drag's motions count",
         {{M, 5}, {P, 10}, {M, 15}, {C, 20}, {R, 30}, {M, 200}, {P, 300}, {M, 400}, {C, 410}},
         1},
        {"no motions", {{P, 0}, {C, 20}, {R, 30}}, 0},
    };
    for (const auto& row : rows) {
        const auto pauses = drag_pauses(drag(row.entries), 50ms);
        EXPECT_EQ(pauses.most_sends, row.most_sends) << row.what << ": " << pauses.to_string();
    }
}

TEST(DragTrace, ReportsEachGapAsDispatchedAndAtMost) {
    const auto pauses = drag_pauses(
        drag({{Kind::Press, 0}, {Kind::Motion, 15}, {Kind::Motion, 30}, {Kind::Commit, 48}}), 50ms);
    ASSERT_EQ(pauses.gaps.size(), 1u);
    EXPECT_DOUBLE_EQ(pauses.gaps[0].dispatched_ms, 15.0);
    EXPECT_DOUBLE_EQ(pauses.gaps[0].at_most_ms, 33.0);
    EXPECT_EQ(pauses.to_string(), "2 motions, at most 1 sends; gaps in ms (dispatched/at most): "
                                  "15.0/33.0");
}

} // namespace
} // namespace quorvane::hud::testing
