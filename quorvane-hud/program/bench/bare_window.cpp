// The comparison subject of the performance script: a bare GTK 4 window placed like the bar
// (a 48-pixel layer surface along the top edge), with no content, stylesheet or daemon.

#include "quorvane/hud/layer_shell.hpp"

#include <gtk/gtk.h>

namespace {

void on_activate(GtkApplication* app, gpointer) {
    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(app));
    g_object_set(window, "default-height", 48, "decorated", FALSE, nullptr);
    gtk_layer_init_for_window(window);
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_namespace(window, "bare-window");
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
    gtk_layer_set_exclusive_zone(window, 48);
    gtk_window_present(window);
}

} // namespace

int main(int argc, char** argv) {
    GtkApplication* app = GTK_APPLICATION(
        g_object_new(GTK_TYPE_APPLICATION, "application-id", "org.quorvane.bench.bare", nullptr));
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
    int status = g_application_run(G_APPLICATION(app), argc > 0 ? 1 : 0, argv);
    g_object_unref(app);
    return status;
}
