// First cut: every window stays an ordinary window. The Wayland backend replaces this.
#include "quorvane/hud/layer_shell.hpp"

#include <spdlog/spdlog.h>

extern "C" {

void gtk_layer_init_for_window(GtkWindow* window) {
    (void)window;
    spdlog::warn(
        "Layer shell unavailable, the window stays an ordinary window: not implemented yet");
}
void gtk_layer_set_namespace(GtkWindow*, char const*) {}
void gtk_layer_set_layer(GtkWindow*, GtkLayerShellLayer) {}
void gtk_layer_set_monitor(GtkWindow*, GdkMonitor*) {}
void gtk_layer_set_anchor(GtkWindow*, GtkLayerShellEdge, gboolean) {}
void gtk_layer_set_margin(GtkWindow*, GtkLayerShellEdge, int) {}
void gtk_layer_set_exclusive_zone(GtkWindow*, int) {}
void gtk_layer_set_keyboard_mode(GtkWindow*, GtkLayerShellKeyboardMode) {}
}
