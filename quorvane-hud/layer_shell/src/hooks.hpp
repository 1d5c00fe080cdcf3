// libwayland-client's request functions, as the backend's hooks see them.
#pragma once

#include <cstdint>
#include <wayland-client.h>

namespace quorvane::hud::layer_shell {

// The real functions in libwayland-client.
wl_proxy* real_marshal_array_flags(wl_proxy* proxy, std::uint32_t opcode,
                                   const wl_interface* interface, std::uint32_t version,
                                   std::uint32_t flags, wl_argument* args);
void real_proxy_destroy(wl_proxy* proxy);

// Implemented by the backend: called for every request once the backend is active.
wl_proxy* on_request(wl_proxy* proxy, std::uint32_t opcode, const wl_interface* interface,
                     std::uint32_t version, std::uint32_t flags, wl_argument* args);
void on_proxy_destroy(wl_proxy* proxy);

// Routes requests through on_request/on_proxy_destroy from now on.
void activate_hooks();

} // namespace quorvane::hud::layer_shell
