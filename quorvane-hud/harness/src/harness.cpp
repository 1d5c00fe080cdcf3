/*
 * Helpers for tests that run inside a sway session. They call external programs (swaymsg, grim and
 * the click helper named by QUORVANE_CLICK) through run_program. swaymsg's JSON becomes
 * rectangles, window lists and output names, and grim's PPM screenshots become an Image whose
 * areas can be compared against a colour. Settings come from the environment: the default output
 * and the scratch directory fall back to fixed values when their variable is unset or empty. Each
 * fallible helper returns std::expected with a readable message instead of throwing. pump_until
 * and pump_for keep the GLib default main context running while they wait, so a GTK client in the
 * same process goes on drawing and handling input.
 */
#include "quorvane/hud/harness/harness.hpp"

#include <cstdlib>
#include <fmt/format.h>
#include <glib.h>
#include <thread>

namespace quorvane::hud::harness {

namespace {

// An empty value counts as unset, so VAR= still yields the fallback.
std::string env_or(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

// Compares the absolute difference of one channel. With tolerance 0 the values must be equal; 0x20
// against 0x23 passes only with a tolerance of 3 or more.
bool channel_close(std::uint8_t a, std::uint8_t b, int tolerance) {
    return std::abs(static_cast<int>(a) - static_cast<int>(b)) <= tolerance;
}

bool colour_close(Rgb a, Rgb b, int tolerance) {
    return channel_close(a.r, b.r, tolerance) && channel_close(a.g, b.g, tolerance) &&
           channel_close(a.b, b.b, tolerance);
}

// Intersects the area with the image bounds; an area wholly outside comes back with zero width or
// height. For example, {-10, 5, 30, 10} in a 100x100 image gives {0, 5, 20, 10}.
Rect clip(Rect area, int width, int height) {
    int x0 = std::max(area.x, 0);
    int y0 = std::max(area.y, 0);
    int x1 = std::min(area.x + area.width, width);
    int y1 = std::min(area.y + area.height, height);
    return Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Reads a binary PPM (P6, maxval 255) as grim writes it.
std::expected<Image, std::string> parse_ppm(std::string_view data) {
    std::size_t pos = 0;
    // Skips whitespace and '#' comments up to the end of their line, then returns the next run of
    // non-whitespace. At the end of the data it returns an empty token, which fails every later
    // check.
    auto next_token = [&]() -> std::string_view {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') {
                    ++pos;
                }
            } else if (g_ascii_isspace(data[pos])) {
                ++pos;
            } else {
                break;
            }
        }
        std::size_t start = pos;
        while (pos < data.size() && !g_ascii_isspace(data[pos])) {
            ++pos;
        }
        return data.substr(start, pos - start);
    };
    if (next_token() != "P6") {
        return std::unexpected(std::string("screenshot is not a binary PPM"));
    }
    // Reads width, height and maxval in that order. Each must be a plain decimal in 1..65535, so a
    // zero-sized image is rejected here.
    int values[3] = {0, 0, 0};
    for (int& value : values) {
        std::string token(next_token());
        char* end = nullptr;
        long parsed = std::strtol(token.c_str(), &end, 10);
        if (token.empty() || *end != '\0' || parsed <= 0 || parsed > 65535) {
            return std::unexpected(fmt::format("bad PPM header field '{}'", token));
        }
        value = static_cast<int>(parsed);
    }
    if (values[2] != 255) {
        return std::unexpected(fmt::format("unsupported PPM maxval {}", values[2]));
    }
    ++pos; // the single whitespace byte before the raster
    Image image;
    image.width = values[0];
    image.height = values[1];
    // The size_t product keeps width times height, which can reach about 4.3e9, from overflowing
    // int.
    std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    // Bytes after the raster are ignored; fewer than three bytes per pixel is an error.
    if (data.size() < pos + count * 3) {
        return std::unexpected(std::string("PPM raster is truncated"));
    }
    image.pixels.resize(count);
    // Pixels are stored row by row, each built from three consecutive bytes in R, G, B order.
    for (std::size_t i = 0; i < count; ++i) {
        image.pixels[i] = Rgb{static_cast<std::uint8_t>(data[pos + 3 * i]),
                              static_cast<std::uint8_t>(data[pos + 3 * i + 1]),
                              static_cast<std::uint8_t>(data[pos + 3 * i + 2])};
    }
    return image;
}

} // namespace

// Compares the match count with the clipped area's size, so an area wholly outside the image
// counts as a match (0 == 0). A 10x10 area with 99 matching pixels gives false.
bool Image::all_of(Rect area, Rgb colour, int tolerance) const {
    Rect r = clip(area, width, height);
    return count_of(r, colour, tolerance) == static_cast<std::size_t>(r.width) * r.height;
}

// Only the pixels of the clipped area are visited, so at() never gets coordinates outside the
// image.
std::size_t Image::count_of(Rect area, Rgb colour, int tolerance) const {
    Rect r = clip(area, width, height);
    std::size_t count = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            if (colour_close(at(x, y), colour, tolerance)) {
                ++count;
            }
        }
    }
    return count;
}

std::string to_string(const Rect& rect) {
    return fmt::format("x={} y={} w={} h={}", rect.x, rect.y, rect.width, rect.height);
}

std::string to_string(const Rgb& colour) {
    // Two lowercase hex digits per channel: {0x20, 0xa0, 0x40} gives #20a040.
    return fmt::format("#{:02x}{:02x}{:02x}", colour.r, colour.g, colour.b);
}

// Only checks that both variables exist; an empty value still counts.
bool inside_harness() {
    return std::getenv("WAYLAND_DISPLAY") != nullptr && std::getenv("SWAYSOCK") != nullptr;
}

std::string default_output() {
    return env_or("QUORVANE_HARNESS_OUTPUT", "HEADLESS-1");
}

std::filesystem::path scratch_dir() {
    return env_or("QUORVANE_HARNESS_DIR", std::filesystem::temp_directory_path().string());
}

// The argument pointers borrow from argv's strings, which live for the whole call. The list is
// null-terminated, as g_spawn_sync requires.
std::expected<std::string, std::string> run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait_status = 0;
    GError* error = nullptr;
    // Output is read as text (swaymsg's JSON); screenshots go through a file.
    gboolean ok = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                               &out, &err, &wait_status, &error);
    // A program that could not be started, for example one not found on PATH, sets error. A
    // program that ran and failed is caught by the wait status below.
    if (!ok) {
        std::string message = fmt::format("cannot run {}: {}", argv.front(), error->message);
        g_error_free(error);
        return std::unexpected(message);
    }
    std::string stdout_text(out != nullptr ? out : "");
    std::string stderr_text(err != nullptr ? err : "");
    g_free(out);
    g_free(err);
    // A non-zero exit or a death by signal fails with the captured stderr; stdout is returned only
    // on success.
    if (!g_spawn_check_wait_status(wait_status, nullptr)) {
        return std::unexpected(fmt::format("{} failed: {}", argv.front(),
                                           stderr_text.empty() ? "no message" : stderr_text));
    }
    return stdout_text;
}

std::expected<nlohmann::json, std::string> swaymsg(std::string_view type,
                                                   const std::vector<std::string>& args) {
    // -r asks for the raw JSON reply. Extra arguments follow the message type.
    std::vector<std::string> argv{"swaymsg", "-r", "-t", std::string(type)};
    argv.insert(argv.end(), args.begin(), args.end());
    auto out = run_program(argv);
    if (!out) {
        return std::unexpected(out.error());
    }
    try {
        return nlohmann::json::parse(*out);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(fmt::format("swaymsg output is not JSON: {}", e.what()));
    }
}

std::expected<void, std::string> sway_command(const std::string& command) {
    auto reply = swaymsg("command", {command});
    if (!reply) {
        return std::unexpected(reply.error());
    }
    // The command reply is an array with one result per command. The first result without success
    // true fails the whole call, and a missing success field counts as false.
    for (const auto& result : *reply) {
        if (!result.value("success", false)) {
            return std::unexpected(
                fmt::format("sway refused '{}': {}", command, result.value("error", "?")));
        }
    }
    return {};
}

namespace {

// Throws a JSON exception when a field is missing or has the wrong type; workspace_rect catches
// it.
Rect rect_of(const nlohmann::json& node) {
    const auto& r = node.at("rect");
    return Rect{r.at("x").get<int>(), r.at("y").get<int>(), r.at("width").get<int>(),
                r.at("height").get<int>()};
}

// A node with a non-null pid is taken as a window. Tiled and floating children are both walked,
// including the children of nodes already taken.
void collect_windows(const nlohmann::json& node, std::vector<nlohmann::json>& out) {
    if (node.contains("pid") && !node.at("pid").is_null()) {
        out.push_back(node);
    }
    for (const char* key : {"nodes", "floating_nodes"}) {
        if (node.contains(key)) {
            for (const auto& child : node.at(key)) {
                collect_windows(child, out);
            }
        }
    }
}

} // namespace

std::expected<Rect, std::string> workspace_rect(std::string_view output) {
    auto workspaces = swaymsg("get_workspaces");
    if (!workspaces) {
        return std::unexpected(workspaces.error());
    }
    try {
        for (const auto& ws : *workspaces) {
            // Returns the first visible workspace on that output. An entry without an output field
            // throws and becomes an error.
            if (ws.at("output").get<std::string>() == output && ws.value("visible", false)) {
                return rect_of(ws);
            }
        }
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(fmt::format("unexpected get_workspaces reply: {}", e.what()));
    }
    return std::unexpected(fmt::format("no visible workspace on {}", output));
}

std::expected<std::vector<nlohmann::json>, std::string> tree_windows() {
    auto tree = swaymsg("get_tree");
    if (!tree) {
        return std::unexpected(tree.error());
    }
    std::vector<nlohmann::json> windows;
    collect_windows(*tree, windows);
    return windows;
}

// Compares the output names listed before and after create_output. The first name missing from the
// earlier list is the new output, which is then set to the requested size at scale 1.
std::expected<std::string, std::string> create_output(int width, int height) {
    auto names = [&]() -> std::expected<std::vector<std::string>, std::string> {
        auto outputs = swaymsg("get_outputs");
        if (!outputs) {
            return std::unexpected(outputs.error());
        }
        std::vector<std::string> result;
        for (const auto& out : *outputs) {
            result.push_back(out.value("name", ""));
        }
        return result;
    };
    auto before = names();
    if (!before) {
        return std::unexpected(before.error());
    }
    if (auto created = sway_command("create_output"); !created) {
        return std::unexpected(created.error());
    }
    auto after = names();
    if (!after) {
        return std::unexpected(after.error());
    }
    for (const std::string& name : *after) {
        if (std::find(before->begin(), before->end(), name) == before->end()) {
            auto mode = sway_command(
                fmt::format("output {} resolution {}x{} scale 1", name, width, height));
            if (!mode) {
                return std::unexpected(mode.error());
            }
            return name;
        }
    }
    // Reached when the second list holds no new name.
    return std::unexpected(std::string("create_output added no output"));
}

std::expected<Image, std::string> screenshot(std::string_view output) {
    // The monotonic time and the output name keep the file names of separate calls apart.
    std::filesystem::path file =
        scratch_dir() / fmt::format("shot-{}-{}.ppm", g_get_monotonic_time(), std::string(output));
    auto grim = run_program({"grim", "-t", "ppm", "-o", std::string(output), file.string()});
    if (!grim) {
        return std::unexpected(grim.error());
    }
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(file.c_str(), &contents, &length, &error)) {
        std::string message = error->message;
        g_error_free(error);
        return std::unexpected(message);
    }
    auto image = parse_ppm(std::string_view(contents, length));
    g_free(contents);
    std::error_code ignored;
    // The file is removed whether or not parsing succeeded, and a removal error is ignored.
    std::filesystem::remove(file, ignored);
    return image;
}

namespace {

// The helper path comes from QUORVANE_CLICK and becomes argv[0]. Its stdout is dropped, and a
// non-zero exit, such as status 2 for a point outside the outputs, becomes an error.
std::expected<void, std::string> run_click(std::vector<std::string> args) {
    const char* helper = std::getenv("QUORVANE_CLICK");
    if (helper == nullptr) {
        return std::unexpected(std::string("QUORVANE_CLICK is not set"));
    }
    args.insert(args.begin(), helper);
    auto out = run_program(args);
    if (!out) {
        return std::unexpected(out.error());
    }
    return {};
}

} // namespace

// The button text becomes the helper's third positional, where it must be left, right, middle or a
// number.
std::expected<void, std::string> click(int x, int y, std::string_view button) {
    return run_click({std::to_string(x), std::to_string(y), std::string(button)});
}

// --move makes the helper position the pointer without pressing anything.
std::expected<void, std::string> move_pointer(int x, int y) {
    return run_click({"--move", std::to_string(x), std::to_string(y)});
}

// The probe runs on the first pass and then at most every 25 ms. Pending GLib events are
// dispatched on every pass, with a 2 ms sleep between passes. Returns true as soon as a probe
// succeeds; at the deadline it returns false, since a true probe would already have returned.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto next_probe = std::chrono::steady_clock::now();
    bool result = false;
    while (true) {
        // FALSE keeps the iteration from blocking, so the loop empties only what is ready.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= next_probe) {
            result = done();
            if (result) {
                return true;
            }
            next_probe = now + std::chrono::milliseconds(25);
        }
        if (now >= deadline) {
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A probe that never succeeds turns pump_until into a fixed-length pump of the main context.
void pump_for(std::chrono::milliseconds duration) {
    pump_until([] { return false; }, duration);
}

} // namespace quorvane::hud::harness
