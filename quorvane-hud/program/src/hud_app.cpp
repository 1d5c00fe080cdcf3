#include "quorvane/hud/program/hud_app.hpp"

#include "quorvane/hud/bar/bar.hpp"
#include "quorvane/hud/bar/bar_frame.hpp"
#include "quorvane/hud/event_loop.hpp"
#include "quorvane/hud/gtk/gobject.hpp"
#include "quorvane/hud/layer_shell.hpp"
#include "quorvane/hud/logging.hpp"
#include "quorvane/hud/state.hpp"
#include "quorvane/hud/style/stylesheet.hpp"

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvane::hud {

namespace {

// What every activation reads: the handler's own copies of the start-up values.
struct ActivateConfig {
    std::filesystem::path socket_path;
    std::string anchor;
    std::int32_t height;
};

constexpr std::chrono::milliseconds kKeepVisibleInterval{100};

// Makes the window visible again on every tick, so a hidden bar reappears within 100 ms. The
// timeout belongs to the window and ends when it is destroyed (so it holds no reference to it,
// which would keep the window forever).
void keep_visible(GtkWindow* window) {
    keep_until_destroyed(GTK_WIDGET(window),
                         std::make_unique<Timeout>(kKeepVisibleInterval, [window] {
                             gtk_widget_set_visible(GTK_WIDGET(window), TRUE);
                             return true;
                         }));
}

void start_event_thread(const std::filesystem::path& socket_path, const SharedState& state) {
    try {
        std::thread([path = socket_path, state]() mutable {
            auto result = run_event_loop(std::move(path), std::move(state));
            if (!result) {
                QLOG_ERROR(log::kApp, "Event loop error: {}", result.error().to_string());
            }
        }).detach();
    } catch (const std::system_error& e) {
        // Without its event thread the bar still runs and keeps its initial contents.
        QLOG_ERROR(log::kApp, "Failed to start event thread: {}", e.what());
    }
}

void on_activate(GtkApplication* app, const ActivateConfig& config) {

    SharedState state;

    GtkWidget* window_widget = gtk_application_window_new(app);
    GtkWindow* window = GTK_WINDOW(window_widget);
    g_object_set(window, "default-height", config.height, "decorated", FALSE, nullptr);

    // The display keeps the provider for as long as the program runs.
    const auto provider_ref = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    GtkCssProvider* provider = provider_ref.get();
    gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                               GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    gtk_layer_init_for_window(window);
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_namespace(window, kLayerNamespace);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, 0);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_BOTTOM, 0);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, 0);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_RIGHT, 0);
    gtk_layer_set_anchor(
        window, config.anchor == "bottom" ? GTK_LAYER_SHELL_EDGE_BOTTOM : GTK_LAYER_SHELL_EDGE_TOP,
        TRUE);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);

    GtkWidget* content = build_hud_content(state, provider, window, config.height);
    // The frame keeps the bar inside the height it reserves, whatever the stylesheet asks for,
    // and a row too wide for the output to whole items: those of the right group, the row's
    // last child, one by one.
    gtk_window_set_child(window, bar_frame_new(content, gtk_widget_get_last_child(content)));

    apply_scale(provider, window, config.height, 1.0);

    start_event_thread(config.socket_path, state);

    keep_visible(window);

    gtk_window_present(window);
}

} // namespace

HudApp::HudApp(std::filesystem::path socket_path, std::string anchor, std::int32_t height)
    : app_(GRef<GtkApplication>::adopt(GTK_APPLICATION(
          g_object_new(GTK_TYPE_APPLICATION, "application-id", kApplicationId, nullptr)))),
      socket_path_(std::move(socket_path)), anchor_(std::move(anchor)), height_(height) {}

int HudApp::run(const std::string& program_name) {
    connect_signal<void(GtkApplication*)>(app_.get(), "activate",
                                          [config = ActivateConfig{socket_path_, anchor_, height_}](
                                              GtkApplication* app) { on_activate(app, config); });
    std::vector<char> name(program_name.begin(), program_name.end());
    name.push_back('\0');
    char* argv[] = {name.data(), nullptr};
    return g_application_run(G_APPLICATION(app_.get()), 1, argv);
}

} // namespace quorvane::hud
