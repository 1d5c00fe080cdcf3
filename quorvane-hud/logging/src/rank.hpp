// Internal: levels and level filters on one scale, from Error (1) to Trace (5); Off is 0.
#pragma once

#include "quorvane/hud/logging.hpp"

namespace quorvane::hud::log::detail {

constexpr int level_rank(Level level) {
    switch (level) {
    case Level::Error:
        return 1;
    case Level::Warn:
        return 2;
    case Level::Info:
        return 3;
    case Level::Debug:
        return 4;
    case Level::Trace:
        return 5;
    }
    return 5;
}

constexpr int level_rank(LevelFilter filter) {
    return static_cast<int>(filter);
}

} // namespace quorvane::hud::log::detail
