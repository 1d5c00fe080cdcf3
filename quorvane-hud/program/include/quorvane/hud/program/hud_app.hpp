#pragma once

#include "quorvane/hud/gtk/gobject.hpp"

#include <cstdint>
#include <filesystem>
#include <gtk/gtk.h>
#include <string>

namespace quorvane::hud {

// The toolkit application. Every activation builds one complete bar (window, shared state,
// content, event thread, timeouts); activation is not guarded, so a second start of the
// program forwards its activation here and a second bar appears.
class HudApp {
public:
    // Creates the application "org.quorvane.hud" with the default application flags.
    HudApp(std::filesystem::path socket_path, std::string anchor, std::int32_t height);
    HudApp(const HudApp&) = delete;
    HudApp& operator=(const HudApp&) = delete;

    // Connects the activate handler and runs the application with the program name alone as
    // its argument list. Returns the status of that run.
    int run(const std::string& program_name);

private:
    GRef<GtkApplication> app_;
    std::filesystem::path socket_path_;
    std::string anchor_;
    std::int32_t height_;
};

inline constexpr const char* kApplicationId = "org.quorvane.hud";
inline constexpr const char* kLayerNamespace = "quorvane-hud";

} // namespace quorvane::hud
