// The private layout of libwayland-client's `struct wl_proxy` that the backend relies on, and
// the start-up check of that layout against libwayland's public accessors.
//
// The backend answers some of GTK's requests with client-side stand-in objects that are never
// sent to the compositor. GTK treats them as ordinary proxies (wl_proxy_add_listener,
// wl_proxy_get_user_data, wl_proxy_get_version, ...), which libwayland implements as plain
// field accesses, so a stand-in must look like a proxy in memory. It cannot be a real proxy:
// wl_proxy_create would take an object id the compositor never hears of, and the compositor
// rejects the next id after such a gap.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

struct wl_display;
struct wl_event_queue;
struct wl_interface;
struct wl_proxy;

namespace quorvane::hud::layer_shell {

// Mirrors libwayland-client 1.21's struct wl_object and struct wl_proxy, field by field.
struct ProxyMirror {
    const wl_interface* interface;
    const void* implementation;
    std::uint32_t id;
    wl_display* display;
    wl_event_queue* queue;
    std::uint32_t flags;
    int refcount;
    void* user_data;
    void* dispatcher;
    std::uint32_t version;
    const char* const* tag;
};

inline ProxyMirror* mirror(wl_proxy* proxy) {
    return reinterpret_cast<ProxyMirror*>(proxy);
}

// Allocates a zeroed stand-in with room to spare after the mirrored fields (newer libwayland
// versions append fields; they are never read for a stand-in, but stay zero if they are).
wl_proxy* allocate_stand_in(const wl_interface* interface, std::uint32_t version,
                            wl_display* display, wl_event_queue* queue);
void free_stand_in(wl_proxy* stand_in);

// Checks ProxyMirror against libwayland's public accessors: on the display proxy, on a fresh
// registry created on `queue` (through a wrapper), and on a stand-in whose fields are set
// through the public setters. Returns what did not match.
std::expected<void, std::string> check_proxy_layout(wl_display* display, wl_event_queue* queue);

} // namespace quorvane::hud::layer_shell
