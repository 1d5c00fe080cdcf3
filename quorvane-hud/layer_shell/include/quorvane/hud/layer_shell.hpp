// Layer-shell placement of GTK windows: the bar is an overlay surface anchored to an edge of an
// output, reserving an exclusive zone, instead of an ordinary window that others can cover.
//
// The functions and enumerations carry the names, values and C signatures of the gtk4-layer-shell
// library, so code written against this header builds unchanged against that library. When CMake
// finds `gtk4-layer-shell-0` through pkg-config, this header simply includes the library's own
// header and the library is linked; otherwise our own backend (layer_shell/src/) provides them.
//
// Executables that use these functions link the implementation with
// quorvane_link_layer_shell(<target>) (see layer_shell/CMakeLists.txt); libraries only link the
// `quorvane-layer-shell` target for this header.
#pragma once

#include <gtk/gtk.h>

#if defined(QUORVANE_HAVE_GTK4_LAYER_SHELL)

#include <gtk4-layer-shell.h>

#else

G_BEGIN_DECLS

typedef enum {
    GTK_LAYER_SHELL_LAYER_BACKGROUND = 0,
    GTK_LAYER_SHELL_LAYER_BOTTOM = 1,
    GTK_LAYER_SHELL_LAYER_TOP = 2,
    GTK_LAYER_SHELL_LAYER_OVERLAY = 3,
    GTK_LAYER_SHELL_LAYER_ENTRY_NUMBER = 4,
} GtkLayerShellLayer;

typedef enum {
    GTK_LAYER_SHELL_EDGE_LEFT = 0,
    GTK_LAYER_SHELL_EDGE_RIGHT = 1,
    GTK_LAYER_SHELL_EDGE_TOP = 2,
    GTK_LAYER_SHELL_EDGE_BOTTOM = 3,
    GTK_LAYER_SHELL_EDGE_ENTRY_NUMBER = 4,
} GtkLayerShellEdge;

typedef enum {
    GTK_LAYER_SHELL_KEYBOARD_MODE_NONE = 0,
    GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE = 1,
    GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND = 2,
    GTK_LAYER_SHELL_KEYBOARD_MODE_ENTRY_NUMBER = 3,
} GtkLayerShellKeyboardMode;

// Makes `window` a layer surface. Call it before the window is first shown. On a compositor
// without the layer-shell protocol (or off Wayland) the window stays an ordinary window and one
// WARN line says why.
void gtk_layer_init_for_window(GtkWindow* window);

// The settings below may be changed at any time; while the window is shown they take effect
// with the surface's next commit, which the backend makes itself.
void gtk_layer_set_namespace(GtkWindow* window, char const* name_space);
void gtk_layer_set_layer(GtkWindow* window, GtkLayerShellLayer layer);
// NULL lets the compositor choose the output. While shown, the window is unmapped and mapped
// again on the new output.
void gtk_layer_set_monitor(GtkWindow* window, GdkMonitor* monitor);
void gtk_layer_set_anchor(GtkWindow* window, GtkLayerShellEdge edge, gboolean anchor_to_edge);
void gtk_layer_set_margin(GtkWindow* window, GtkLayerShellEdge edge, int margin_size);
void gtk_layer_set_exclusive_zone(GtkWindow* window, int exclusive_zone);
void gtk_layer_set_keyboard_mode(GtkWindow* window, GtkLayerShellKeyboardMode mode);
// The mode last set: GTK_LAYER_SHELL_KEYBOARD_MODE_NONE until then, and for a window that was
// never initialised.
GtkLayerShellKeyboardMode gtk_layer_get_keyboard_mode(GtkWindow* window);

G_END_DECLS

#endif
