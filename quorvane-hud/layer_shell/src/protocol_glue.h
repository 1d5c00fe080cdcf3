/* C wrappers around the generated layer-shell glue. The generated header names an argument
 * `namespace`, which C++ cannot compile, so only protocol_glue.c includes it. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Forward declarations are enough because every object here is passed only as an opaque pointer. */
struct wl_output;
struct wl_proxy;
struct wl_registry;
struct wl_surface;
struct wl_interface;

/* Compared against the interface string of wl_registry global events to find the layer-shell
   global. */
extern const char* const quorvane_layer_shell_interface_name;

/* Returns the layer-shell proxy as a bare wl_proxy*, to be passed back as shell to
   quorvane_layer_shell_get_layer_surface. */
struct wl_proxy* quorvane_layer_shell_bind(struct wl_registry* registry, uint32_t name,
                                           uint32_t version);
/* Every quorvane_layer_surface_* function below expects the proxy returned here, and casts it back
   without any check. */
struct wl_proxy* quorvane_layer_shell_get_layer_surface(struct wl_proxy* shell,
                                                        struct wl_surface* surface,
                                                        struct wl_output* output, uint32_t layer,
                                                        const char* name_space);
void quorvane_layer_surface_set_size(struct wl_proxy* layer_surface, uint32_t width,
                                     uint32_t height);
void quorvane_layer_surface_set_anchor(struct wl_proxy* layer_surface, uint32_t anchor);
void quorvane_layer_surface_set_exclusive_zone(struct wl_proxy* layer_surface, int32_t zone);
/* The margins follow the protocol's order: top, right, bottom, left. */
void quorvane_layer_surface_set_margin(struct wl_proxy* layer_surface, int32_t top, int32_t right,
                                       int32_t bottom, int32_t left);
void quorvane_layer_surface_set_keyboard_interactivity(struct wl_proxy* layer_surface,
                                                       uint32_t mode);
void quorvane_layer_surface_set_layer(struct wl_proxy* layer_surface, uint32_t layer);
void quorvane_layer_surface_get_popup(struct wl_proxy* layer_surface, struct wl_proxy* popup);
void quorvane_layer_surface_ack_configure(struct wl_proxy* layer_surface, uint32_t serial);
/* Destroys the proxy, so the pointer must not be used afterwards. */
void quorvane_layer_surface_destroy(struct wl_proxy* layer_surface);

#ifdef __cplusplus
}
#endif
