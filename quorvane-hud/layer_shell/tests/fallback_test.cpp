// On a compositor without zwlr_layer_shell_v1 (headless weston) the backend leaves the window
// an ordinary window and says why in exactly one WARN line.
#include "quorvane/hud/layer_shell.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sstream>
#include <thread>

namespace {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

int count_lines(const std::string& text, const std::string& needle) {
    int count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        count += line.find(needle) != std::string::npos ? 1 : 0;
    }
    return count;
}

TEST(LayerShellFallback, WindowStaysOrdinaryWithOneWarning) {
    std::ostringstream log;
    auto logger = std::make_shared<spdlog::logger>(
        "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
    logger->set_pattern("%l %v");
    spdlog::set_default_logger(logger);

    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_default_size(window, 300, 48);
    gtk_layer_init_for_window(window);
    gtk_layer_init_for_window(window); // a second call changes nothing
    // Every setter is harmless on an ordinary window.
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_namespace(window, "quorvane-hud");
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, 0);
    gtk_layer_set_exclusive_zone(window, 48);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    // The settings are still kept, so the bar reads back what it set.
    EXPECT_EQ(gtk_layer_get_keyboard_mode(window), GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    gtk_window_present(window);

    EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); },
                           std::chrono::seconds(10)));
    EXPECT_FALSE(gdk_display_is_closed(gdk_display_get_default()));
    EXPECT_FALSE(gtk_window_get_decorated(window));
    spdlog::default_logger()->flush();
    EXPECT_EQ(count_lines(log.str(), "warning"), 1) << log.str();
    EXPECT_EQ(count_lines(log.str(), "zwlr_layer_shell_v1"), 1) << log.str();
    gtk_window_destroy(window);
}

} // namespace
