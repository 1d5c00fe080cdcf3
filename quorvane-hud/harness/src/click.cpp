// quorvane-click: moves the headless seat's pointer and clicks, through the compositor's
// virtual-pointer protocol (the headless backend has no pointer of its own).
//
//   quorvane-click X Y [BUTTON]       move to X,Y (layout coordinates) and click
//   quorvane-click --move X Y         only move
//   quorvane-click --output NAME X Y [BUTTON]   X,Y relative to that output
//   quorvane-click --hold             keep a virtual pointer until terminated
//
// BUTTON is left (default), right, middle or a Linux button code. --hold gives the seat a
// pointer for the whole test run, so that the pointer capability does not come and go with
// each click (clients drop their pointer, and popups close, when it goes).
// Exit status: 0 done, 1 compositor error, 2 usage error.
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <linux/input-event-codes.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

namespace {

// Parses the command line, connects to the Wayland display, binds the seat, the virtual-pointer
// manager and the outputs from the registry, and collects each output's position, current mode,
// scale and name through the output listener. It then creates a virtual pointer tied either to one
// named output or to the whole layout. With --hold the pointer is parked and kept until SIGTERM or
// SIGINT. Otherwise it moves to the point, given as a fraction of that box's logical size, and may
// press and release a button. Each step ends in a roundtrip so the compositor has handled it
// before the next; at the end every proxy is destroyed, and a protocol error turns the status into
// 1.
struct Output {
    wl_output* proxy = nullptr;
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int scale = 1;
};

// registry_global fills this during the first roundtrip. The Output records are heap objects kept
// here until main destroys their proxies and deletes them.
struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    std::uint32_t manager_version = 0;
    std::vector<Output*> outputs;
};

// Only the position in the layout is kept; the physical size, subpixel, make, model and transform
// arguments are ignored.
void output_geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                     const char*, const char*, int32_t) {
    auto* out = static_cast<Output*>(data);
    out->x = x;
    out->y = y;
}
// Only the current mode counts, so other advertised modes cannot overwrite the size. Width and
// height are in device pixels and are divided by scale where they are used.
void output_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
        auto* out = static_cast<Output*>(data);
        out->width = width;
        out->height = height;
    }
}
void output_done(void*, wl_output*) {}
// A factor below 1 is stored as 1, so the later divisions by scale never divide by zero.
void output_scale(void* data, wl_output*, int32_t factor) {
    static_cast<Output*>(data)->scale = std::max(1, factor);
}
// The name event exists only from wl_output version 4, hence the bind at up to version 4. On an
// older output the name stays empty and --output cannot match it.
void output_name(void* data, wl_output*, const char* name) {
    static_cast<Output*>(data)->name = name;
}
void output_description(void*, wl_output*, const char*) {}
const wl_output_listener output_listener = {output_geometry, output_mode, output_done,
                                            output_scale,    output_name, output_description};

void registry_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version) {
    auto* globals = static_cast<Globals*>(data);
    std::string_view iface{interface};
    // Only the first seat announced is bound; any later seat is ignored.
    if (iface == wl_seat_interface.name && globals->seat == nullptr) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (iface == zwlr_virtual_pointer_manager_v1_interface.name) {
        // Version 2 adds create_virtual_pointer_with_output. The bound version is remembered so
        // main can refuse --output on an older manager.
        globals->manager_version = std::min<uint32_t>(version, 2);
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_virtual_pointer_manager_v1_interface, globals->manager_version));
    } else if (iface == wl_output_interface.name) {
        // Each output gets its own record as listener data, so the events of the second roundtrip
        // land in the right Output.
        auto* out = new Output;
        out->proxy = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 4)));
        wl_output_add_listener(out->proxy, &output_listener, out);
        globals->outputs.push_back(out);
    }
}
void registry_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener = {registry_global, registry_global_remove};

// Milliseconds of the monotonic clock, cut to 32 bits; they serve only as event timestamps.
std::uint32_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// The whole text must be a decimal integer. "12" gives 12 and "-3" gives -3, while "12a", "+5", an
// empty string or a value beyond int give nullopt.
std::optional<int> parse_int(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The three names map to the evdev codes from input-event-codes.h. Any other non-negative integer
// passes through unchecked, so "274" gives 274.
std::optional<std::uint32_t> parse_button(std::string_view text) {
    if (text == "left") {
        return BTN_LEFT;
    }
    if (text == "right") {
        return BTN_RIGHT;
    }
    if (text == "middle") {
        return BTN_MIDDLE;
    }
    auto code = parse_int(text);
    if (!code || *code < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*code);
}

int usage() {
    std::fputs("usage: quorvane-click [--output NAME] [--move] X Y [left|right|middle|CODE]\n"
               "       quorvane-click --hold\n",
               stderr);
    return 2;
}

// Only the signal handler writes this, and only the hold loop reads it; sig_atomic_t makes that
// single store well defined inside a handler.
volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) {
    stop_requested = 1;
}

} // namespace

int main(int argc, char** argv) {
    // Flags may appear anywhere among the positionals. A trailing --output with no name after it
    // falls through to the positionals, where it fails number parsing.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    bool hold = false;
    bool move_only = false;
    std::optional<std::string> output_name;
    std::vector<std::string_view> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--hold") {
            hold = true;
        } else if (args[i] == "--move") {
            move_only = true;
        } else if (args[i] == "--output" && i + 1 < args.size()) {
            output_name = std::string(args[++i]);
        } else {
            positional.push_back(args[i]);
        }
    }
    std::optional<int> x;
    std::optional<int> y;
    std::uint32_t button = BTN_LEFT;
    if (!hold) {
        if (positional.size() < 2 || positional.size() > 3) {
            return usage();
        }
        x = parse_int(positional[0]);
        y = parse_int(positional[1]);
        if (!x || !y) {
            return usage();
        }
        if (positional.size() == 3) {
            auto parsed = parse_button(positional[2]);
            if (!parsed) {
                return usage();
            }
            button = *parsed;
        }
    } else if (!positional.empty()) {
        return usage();
    }

    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fputs("quorvane-click: cannot connect to the Wayland display\n", stderr);
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &globals);
    // The first roundtrip delivers the globals, which are bound as they arrive. The second
    // delivers the events of the newly bound outputs, so positions, modes and names are known
    // before they are used.
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (globals.manager == nullptr) {
        std::fputs("quorvane-click: the compositor has no zwlr_virtual_pointer_manager_v1\n",
                   stderr);
        wl_display_disconnect(display);
        return 1;
    }

    int status = 0;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    Output* target = nullptr;
    if (output_name) {
        for (Output* out : globals.outputs) {
            // If several outputs carry the same name, the last one matched wins.
            if (out->name == *output_name) {
                target = out;
            }
        }
        // An older manager cannot tie a pointer to an output, so that case prints the same message
        // as an unknown name.
        if (target == nullptr || globals.manager_version < 2) {
            std::fprintf(stderr, "quorvane-click: no output named %s\n", output_name->c_str());
            status = 1;
        } else {
            pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(
                globals.manager, globals.seat, target->proxy);
        }
    } else {
        pointer =
            zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
    }

    if (pointer != nullptr && hold) {
        std::signal(SIGTERM, on_signal);
        std::signal(SIGINT, on_signal);
        // Park the pointer in the bottom-right corner, where the cursor image (which the
        // compositor draws into screenshots) falls outside the output.
        zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), 1u << 20, 1u << 20, 1u << 20,
                                                1u << 20);
        // The frame closes the motion event, and the roundtrip makes the compositor apply it
        // before the process sleeps.
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
        // pause sleeps until a signal handler has run; the flag then ends the loop after SIGTERM
        // or SIGINT.
        while (stop_requested == 0) {
            pause();
        }
    } else if (pointer != nullptr) {
        // Absolute positions are fractions of the box they map to: one output, or the whole
        // output layout.
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        // With --output the box starts at 0,0 and has that output's logical size, so X,Y are
        // relative to the output.
        if (target != nullptr) {
            right = target->width / target->scale;
            bottom = target->height / target->scale;
        } else if (!globals.outputs.empty()) {
            // Without --output the box is the bounding box of all outputs in logical units. For
            // example, 1280x720 at 0,0 scale 1 plus 3840x2160 at 1280,0 scale 2 give left 0, top
            // 0, right 3200 and bottom 1080.
            left = top = INT32_MAX;
            right = bottom = INT32_MIN;
            for (Output* out : globals.outputs) {
                left = std::min(left, out->x);
                top = std::min(top, out->y);
                right = std::max(right, out->x + out->width / out->scale);
                bottom = std::max(bottom, out->y + out->height / out->scale);
            }
        }
        // With no outputs the box stays 0 wide, and the point is rejected below. Inside the box,
        // X=640 in a 1280-wide box is sent as 640 of 1280.
        int px = *x - left;
        int py = *y - top;
        int width = right - left;
        int height = bottom - top;
        // The right and bottom edges are excluded. In a 1280x720 box, 1280,10 and 10,720 are
        // rejected with status 2, just like -1,10.
        if (width <= 0 || height <= 0 || px < 0 || py < 0 || px >= width || py >= height) {
            std::fprintf(stderr, "quorvane-click: %d,%d is outside the outputs\n", *x, *y);
            status = 2;
        } else {
            zwlr_virtual_pointer_v1_motion_absolute(
                pointer, now_ms(), static_cast<uint32_t>(px), static_cast<uint32_t>(py),
                static_cast<uint32_t>(width), static_cast<uint32_t>(height));
            zwlr_virtual_pointer_v1_frame(pointer);
            // The compositor handles the motion, and with it the pointer's new position, before
            // the press is sent.
            wl_display_roundtrip(display);
            if (!move_only) {
                // Press and release go in separate frames with a roundtrip between them, so they
                // arrive as two distinct events rather than one batch.
                zwlr_virtual_pointer_v1_button(pointer, now_ms(), button,
                                               WL_POINTER_BUTTON_STATE_PRESSED);
                zwlr_virtual_pointer_v1_frame(pointer);
                wl_display_roundtrip(display);
                zwlr_virtual_pointer_v1_button(pointer, now_ms(), button,
                                               WL_POINTER_BUTTON_STATE_RELEASED);
                zwlr_virtual_pointer_v1_frame(pointer);
            }
            // Waits until the last event has been processed before the pointer is destroyed.
            wl_display_roundtrip(display);
        }
    }

    if (pointer != nullptr) {
        zwlr_virtual_pointer_v1_destroy(pointer);
    }
    // Lets the destroy reach the compositor and surfaces any protocol error from earlier requests;
    // such an error replaces any earlier status, including 2, with 1.
    wl_display_roundtrip(display);
    if (wl_display_get_error(display) != 0) {
        std::fprintf(stderr, "quorvane-click: protocol error %d\n", wl_display_get_error(display));
        status = 1;
    }
    for (Output* out : globals.outputs) {
        wl_output_destroy(out->proxy);
        delete out;
    }
    if (globals.manager != nullptr) {
        zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    }
    if (globals.seat != nullptr) {
        wl_seat_destroy(globals.seat);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return status;
}
