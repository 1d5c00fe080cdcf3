// Helpers for UI tests that run inside the headless compositor started by run-in-sway.sh (see
// harness/README.md). They read the compositor's details from the environment the script sets,
// and talk to it with swaymsg, grim and quorvane-click.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::hud::harness {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// A screenshot in output pixels, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    Rgb at(int x, int y) const { return pixels.at(static_cast<std::size_t>(y * width + x)); }
    // Whether every pixel of the rectangle (clipped to the image) is `colour`, each channel
    // within `tolerance`.
    bool all_of(Rect area, Rgb colour, int tolerance = 0) const;
    // How many pixels of the rectangle (clipped to the image) are `colour` within `tolerance`.
    std::size_t count_of(Rect area, Rgb colour, int tolerance = 0) const;
};

std::string to_string(const Rect& rect);
std::string to_string(const Rgb& colour);

// True when the process runs under the harness (WAYLAND_DISPLAY and SWAYSOCK are set).
bool inside_harness();
// The first output's name (QUORVANE_HARNESS_OUTPUT, "HEADLESS-1").
std::string default_output();
// The run's scratch directory (QUORVANE_HARNESS_DIR), removed by the harness afterwards.
std::filesystem::path scratch_dir();

// Runs a program (searched in PATH) and returns its standard output; a non-zero exit status is
// an error carrying its standard error.
std::expected<std::string, std::string> run_program(const std::vector<std::string>& argv);
// `swaymsg -r -t <type> [args...]`, parsed.
std::expected<nlohmann::json, std::string> swaymsg(std::string_view type,
                                                   const std::vector<std::string>& args = {});
// A sway command, e.g. "output HEADLESS-2 resolution 1280x720".
std::expected<void, std::string> sway_command(const std::string& command);

// The usable area ("rect") of the workspace shown on `output`: what layer surfaces' exclusive
// zones leave to ordinary windows.
std::expected<Rect, std::string> workspace_rect(std::string_view output);
// Every window in sway's tree (nodes with a pid), as sway lists them; layer surfaces are never
// listed there.
std::expected<std::vector<nlohmann::json>, std::string> tree_windows();
// Adds a headless output (`create_output`), sets its mode to width x height at scale 1 and
// returns its name. It is placed to the right of the existing outputs.
std::expected<std::string, std::string> create_output(int width = 1280, int height = 720);

// A screenshot of one output (grim, PPM in memory).
std::expected<Image, std::string> screenshot(std::string_view output);

// Moves the pointer to x,y in layout coordinates (the first output spans 0,0 to 1280,720) and
// clicks `button` ("left", "right", "middle"); move_pointer only moves.
std::expected<void, std::string> click(int x, int y, std::string_view button = "left");
std::expected<void, std::string> move_pointer(int x, int y);

// Runs the default GLib main context until `done` returns true or `timeout` passes; returns
// the last result of `done`. Use it to let GTK talk to the compositor while waiting.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Runs the default GLib main context for `duration`.
void pump_for(std::chrono::milliseconds duration);

// Polls `probe` (pumping the main context between tries) until it yields a value equal to
// `expected`, or `timeout` passes; returns the last value or the last error.
template <class T>
std::expected<T, std::string>
wait_for_value(const std::function<std::expected<T, std::string>()>& probe, const T& expected,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::expected<T, std::string> last = std::unexpected(std::string("not probed"));
    pump_until(
        [&] {
            last = probe();
            return last.has_value() && *last == expected;
        },
        timeout);
    return last;
}

} // namespace quorvane::hud::harness
