// Test helper: a pointer drag (press, moves, release) through the compositor's virtual-pointer
// protocol, in layout coordinates of a single 1280x720 output at 0,0.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::hud::testing {

// Presses the left button at the first point, moves through the others with `step` between
// them, and releases at the last one.
std::expected<void, std::string> drag(const std::vector<std::pair<int, int>>& points,
                                      std::chrono::milliseconds step);

} // namespace quorvane::hud::testing
