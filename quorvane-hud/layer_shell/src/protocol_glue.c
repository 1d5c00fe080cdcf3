/*
 * Wraps each layer-shell request from the generated protocol header in a function that takes and
 * returns bare wl_proxy pointers, so that C++ code can send these requests without including that
 * header. Each wrapper only casts its proxy arguments to the generated types and calls the
 * generated inline. Those inlines marshal through wl_proxy_marshal_flags, which hooks.cpp defines,
 * so these requests also reach on_request once activate_hooks has run.
 */
#include "protocol_glue.h"

#include "wlr-layer-shell-unstable-v1-client-protocol.h"

/* Kept as a plain string so that callers can match the interface names of registry globals without
   needing the generated interface symbol. */
const char* const quorvane_layer_shell_interface_name = "zwlr_layer_shell_v1";

struct wl_proxy* quorvane_layer_shell_bind(struct wl_registry* registry, uint32_t name,
                                           uint32_t version) {
    /* The returned proxy carries zwlr_layer_shell_v1_interface and the version passed in, so the
       caller must pass a version the compositor advertised. */
    return (struct wl_proxy*)wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface,
                                              version);
}

struct wl_proxy* quorvane_layer_shell_get_layer_surface(struct wl_proxy* shell,
                                                        struct wl_surface* surface,
                                                        struct wl_output* output, uint32_t layer,
                                                        const char* name_space) {
    /* The cast is unchecked, so shell must come from quorvane_layer_shell_bind. A null output
       leaves the choice of output to the compositor. */
    return (struct wl_proxy*)zwlr_layer_shell_v1_get_layer_surface(
        (struct zwlr_layer_shell_v1*)shell, surface, output, layer, name_space);
}

/* Unchecked cast: every wrapper below relies on s having come from
   quorvane_layer_shell_get_layer_surface. */
#define LAYER_SURFACE(p) ((struct zwlr_layer_surface_v1*)(p))

void quorvane_layer_surface_set_size(struct wl_proxy* s, uint32_t width, uint32_t height) {
    zwlr_layer_surface_v1_set_size(LAYER_SURFACE(s), width, height);
}
void quorvane_layer_surface_set_anchor(struct wl_proxy* s, uint32_t anchor) {
    zwlr_layer_surface_v1_set_anchor(LAYER_SURFACE(s), anchor);
}
void quorvane_layer_surface_set_exclusive_zone(struct wl_proxy* s, int32_t zone) {
    zwlr_layer_surface_v1_set_exclusive_zone(LAYER_SURFACE(s), zone);
}
void quorvane_layer_surface_set_margin(struct wl_proxy* s, int32_t top, int32_t right,
                                       int32_t bottom, int32_t left) {
    zwlr_layer_surface_v1_set_margin(LAYER_SURFACE(s), top, right, bottom, left);
}
void quorvane_layer_surface_set_keyboard_interactivity(struct wl_proxy* s, uint32_t mode) {
    zwlr_layer_surface_v1_set_keyboard_interactivity(LAYER_SURFACE(s), mode);
}
void quorvane_layer_surface_set_layer(struct wl_proxy* s, uint32_t layer) {
    zwlr_layer_surface_v1_set_layer(LAYER_SURFACE(s), layer);
}
void quorvane_layer_surface_get_popup(struct wl_proxy* s, struct wl_proxy* popup) {
    /* The popup must be an xdg_popup proxy, because the cast does not check it. */
    zwlr_layer_surface_v1_get_popup(LAYER_SURFACE(s), (struct xdg_popup*)popup);
}
void quorvane_layer_surface_ack_configure(struct wl_proxy* s, uint32_t serial) {
    zwlr_layer_surface_v1_ack_configure(LAYER_SURFACE(s), serial);
}
void quorvane_layer_surface_destroy(struct wl_proxy* s) {
    /* This sends the destructor request, after which s must not be used. */
    zwlr_layer_surface_v1_destroy(LAYER_SURFACE(s));
}
