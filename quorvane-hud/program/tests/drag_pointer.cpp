/*
 * Drives a left-button drag through the Wayland virtual-pointer protocol. It connects to the
 * display from the environment and binds the first seat and the pointer manager, which a single
 * roundtrip delivers. It then sends absolute motions and button events, each closed by a frame and
 * a roundtrip, so `step` is the real spacing between events. Failures come back as strings, and
 * every object that was created is destroyed before disconnecting.
 */
#include "drag_pointer.hpp"

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <ctime>
#include <linux/input-event-codes.h>
#include <string_view>
#include <thread>
#include <wayland-client.h>

namespace quorvane::hud::testing {

namespace {

// The extent sent with each absolute motion: the compositor scales x and y by this extent over the
// layout, so on one 1280x720 output the points are pixels.
constexpr std::uint32_t kLayoutWidth = 1280;
constexpr std::uint32_t kLayoutHeight = 720;

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void registry_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t) {
    auto* g = static_cast<Globals*>(data);
    std::string_view iface{interface};
    // Only the first seat announced is bound. Both bindings use version 1.
    if (iface == wl_seat_interface.name && g->seat == nullptr) {
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (iface == zwlr_virtual_pointer_manager_v1_interface.name) {
        g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}
void registry_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener = {registry_global, registry_global_remove};

// Event timestamps in milliseconds of the monotonic clock, truncated to 32 bits so they wrap.
std::uint32_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

} // namespace

std::expected<void, std::string> drag(const std::vector<std::pair<int, int>>& points,
                                      std::chrono::milliseconds step) {
    if (points.empty()) {
        return std::unexpected(std::string("no points"));
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return std::unexpected(std::string("cannot connect to the Wayland display"));
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &g);
    // One roundtrip is enough for the registry to announce every global present at connect time,
    // so both pointers are final after it.
    wl_display_roundtrip(display);
    std::expected<void, std::string> result;
    if (g.manager == nullptr || g.seat == nullptr) {
        result = std::unexpected(std::string("no virtual pointer manager or seat"));
    } else {
        auto* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
        // The frame groups each event, and the roundtrip waits until the compositor has handled it
        // before the next sleep starts.
        auto move = [&](std::pair<int, int> p) {
            zwlr_virtual_pointer_v1_motion_absolute(
                pointer, now_ms(), static_cast<std::uint32_t>(p.first),
                static_cast<std::uint32_t>(p.second), kLayoutWidth, kLayoutHeight);
            zwlr_virtual_pointer_v1_frame(pointer);
            wl_display_roundtrip(display);
        };
        auto button = [&](wl_pointer_button_state state) {
            zwlr_virtual_pointer_v1_button(pointer, now_ms(), BTN_LEFT, state);
            zwlr_virtual_pointer_v1_frame(pointer);
            wl_display_roundtrip(display);
        };
        // Moving first makes the button go down at the first point, not wherever the pointer was.
        move(points.front());
        std::this_thread::sleep_for(step);
        button(WL_POINTER_BUTTON_STATE_PRESSED);
        for (std::size_t i = 1; i < points.size(); ++i) {
            std::this_thread::sleep_for(step);
            move(points[i]);
        }
        std::this_thread::sleep_for(step);
        button(WL_POINTER_BUTTON_STATE_RELEASED);
        // The roundtrip after destroy flushes all earlier requests, so a protocol error caused by
        // any of them is visible to wl_display_get_error.
        zwlr_virtual_pointer_v1_destroy(pointer);
        wl_display_roundtrip(display);
        if (wl_display_get_error(display) != 0) {
            result = std::unexpected(std::string("Wayland protocol error"));
        }
        zwlr_virtual_pointer_manager_v1_destroy(g.manager);
    }
    // The seat is released in both branches because it may have been bound even when the manager
    // is missing.
    if (g.seat != nullptr) {
        wl_seat_destroy(g.seat);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return result;
}

} // namespace quorvane::hud::testing
