// The scaled stylesheet and the window height on a real layer-shell window inside the
// headless compositor.
#include "quorvane/hud/harness/harness.hpp"
#include "quorvane/hud/layer_shell.hpp"
#include "quorvane/hud/style/stylesheet.hpp"
#include "quorvane/hud/testing/log_capture.hpp"

#include <array>
#include <chrono>
#include <expected>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quorvane;
using namespace quorvane::hud;
using namespace std::chrono_literals;

namespace {

// A bar-like layer-shell window anchored to the top edge of the first output.
struct BarWindow {
    BarWindow() : window(GTK_WINDOW(gtk_window_new())), provider(gtk_css_provider_new()) {
        gtk_layer_init_for_window(window);
        gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
        gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                                   GTK_STYLE_PROVIDER(provider), 600);
        g_signal_connect(
            provider, "parsing-error",
            G_CALLBACK(+[](GtkCssProvider*, GtkCssSection*, const GError* error, gpointer data) {
                static_cast<std::vector<std::string>*>(data)->push_back(error->message);
            }),
            &parse_errors);
    }
    ~BarWindow() {
        gtk_style_context_remove_provider_for_display(gdk_display_get_default(),
                                                      GTK_STYLE_PROVIDER(provider));
        g_object_unref(provider);
        gtk_window_destroy(window);
        harness::pump_for(50ms);
    }
    int default_height() const {
        int height = 0;
        g_object_get(window, "default-height", &height, nullptr);
        return height;
    }

    GtkWindow* window;
    GtkCssProvider* provider;
    std::vector<std::string> parse_errors;
};

} // namespace

TEST(ApplyScale, SetsHeightLogsAndLoadsTheStylesheet) {
    struct Row {
        std::int32_t height;
        double factor;
        int expected_height;
        const char* message;
    };
    const std::vector<Row> rows = {
        {48, 1.0, 48, "Applying HUD scale factor=1.0 height=48"},
        {48, 1.5, 72, "Applying HUD scale factor=1.5 height=72"},
        {48, 0.5, 24, "Applying HUD scale factor=0.5 height=24"},
        {48, 4.0, 192, "Applying HUD scale factor=4.0 height=192"},
        {0, 2.0, 0, "Applying HUD scale factor=2.0 height=0"},
    };
    BarWindow bar;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        log::testing::Capture capture("trace");
        apply_scale(bar.provider, bar.window, row.height, row.factor);
        EXPECT_EQ(bar.default_height(), row.expected_height);
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, log::Level::Info);
        EXPECT_EQ(records[0].target, "quorvane_hud::app");
        EXPECT_EQ(records[0].message, row.message);
        EXPECT_TRUE(bar.parse_errors.empty()) << bar.parse_errors.front();

        // The provider holds the scaled rules: the bar's "padding: 6px 12px", as GTK lists it.
        char* loaded = gtk_css_provider_to_string(bar.provider);
        const std::string text(loaded);
        g_free(loaded);
        for (const auto& [side, base] : {std::pair{"top", 6}, std::pair{"right", 12}}) {
            const std::string expected = std::string("padding-") + side + ": " +
                                         std::to_string(scaled_px(base, row.factor)) + "px;";
            EXPECT_NE(text.find(expected), std::string::npos) << expected;
        }
    }
}

TEST(ApplyScale, ReservesTheScaledHeightOnTheOutput) {
    BarWindow bar;
    apply_scale(bar.provider, bar.window, 48, 1.0);
    gtk_window_present(bar.window);
    const auto probe = []() -> std::expected<int, std::string> {
        auto rect = harness::workspace_rect(harness::default_output());
        if (!rect) {
            return std::unexpected(rect.error());
        }
        return rect->y;
    };
    auto top = harness::wait_for_value<int>(probe, 48);
    ASSERT_TRUE(top.has_value()) << top.error();
    EXPECT_EQ(*top, 48);

    apply_scale(bar.provider, bar.window, 48, 1.5);
    top = harness::wait_for_value<int>(probe, 72);
    ASSERT_TRUE(top.has_value()) << top.error();
    EXPECT_EQ(*top, 72);
}

namespace {

// Resident memory of this process and the part of it that GTK maps as shared memory for the
// buffers it hands to the compositor ("memfd:gdk-wayland"), in KiB.
struct MemoryUse {
    long resident_kib = 0;
    long shared_buffers_kib = 0;
};

MemoryUse memory_use() {
    MemoryUse use;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            use.resident_kib = std::stol(line.substr(6));
        }
    }
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("memfd:gdk-wayland") == std::string::npos) {
            continue;
        }
        const unsigned long start = std::stoul(line, nullptr, 16);
        const unsigned long end = std::stoul(line.substr(line.find('-') + 1), nullptr, 16);
        use.shared_buffers_kib += static_cast<long>((end - start) / 1024);
    }
    return use;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryIsMeaningful = false; // freed blocks wait in ASan's quarantine
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentMemoryIsMeaningful = false;
#else
constexpr bool kResidentMemoryIsMeaningful = true;
#endif
#else
constexpr bool kResidentMemoryIsMeaningful = true;
#endif

} // namespace

// A daemon may change the scale over and over. Each change resizes the bar's surface, and each
// leaked buffer of that surface would cost at least 1280 x 48 x 4 bytes (240 KiB, the bar at
// scale 1.0 on the 1280-pixel output), so a bound of 32 KiB per change tells a leak from the
// noise of the allocator and of GTK's caches, which one full cycle of factors has filled first.
TEST(ApplyScale, RepeatedChangesOnAShownBarKeepNoMemory) {
    BarWindow bar;
    // Labels whose font follows the scale but whose height stays below the bar's at every
    // factor, so that the window takes exactly the scaled height each time.
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
    for (const auto& [text, style] :
         {std::pair{"Activity", "app-name"}, std::pair{"09:41", "clock-label"}}) {
        GtkWidget* label = gtk_label_new(text);
        gtk_widget_add_css_class(label, style);
        gtk_box_append(GTK_BOX(row), label);
    }
    gtk_window_set_child(bar.window, row);

    // Any other window on the output would be resized by the zone changes too.
    GListModel* toplevels = gtk_window_get_toplevels();
    ASSERT_EQ(g_list_model_get_n_items(toplevels), 1u) << "windows left by earlier tests";

    // As at activation: the first call leaves a window that is not shown yet alone.
    apply_scale(bar.provider, bar.window, 48, 1.0);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(bar.window)));
    gtk_window_present(bar.window);
    ASSERT_TRUE(harness::pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(bar.window)); }));

    // The height of the window at its latest frame, so that every change is drawn (and handed
    // to the compositor) at its own size before the next one.
    struct Painted {
        GtkWidget* window;
        int height = 0;
    } painted{GTK_WIDGET(bar.window)};
    GdkFrameClock* clock =
        gdk_surface_get_frame_clock(gtk_native_get_surface(GTK_NATIVE(bar.window)));
    const gulong handler = g_signal_connect_swapped(
        clock, "after-paint",
        G_CALLBACK(+[](Painted* p) { p->height = gtk_widget_get_height(p->window); }), &painted);
    const auto change_to = [&](double factor) {
        apply_scale(bar.provider, bar.window, 48, factor);
        const int height = scaled_px(48, factor);
        const bool drawn = harness::pump_until([&] {
            return gtk_widget_get_mapped(GTK_WIDGET(bar.window)) && painted.height == height;
        });
        EXPECT_TRUE(drawn) << "no frame at factor " << factor << ", last height " << painted.height
                           << " default " << bar.default_height() << " widget "
                           << gtk_widget_get_height(GTK_WIDGET(bar.window)) << " surface "
                           << gdk_surface_get_height(
                                  gtk_native_get_surface(GTK_NATIVE(bar.window)));
        return drawn;
    };

    const std::array<double, 4> cycle = {1.5, 1.0, 2.0, 1.0};
    for (double factor : cycle) {
        ASSERT_TRUE(change_to(factor));
    }
    const MemoryUse before = memory_use();
    constexpr int kCycles = 8;
    for (int i = 0; i < kCycles; ++i) {
        for (double factor : cycle) {
            ASSERT_TRUE(change_to(factor));
        }
    }
    const MemoryUse after = memory_use();
    g_signal_handler_disconnect(clock, handler);

    constexpr long kChanges = kCycles * static_cast<long>(cycle.size());
    constexpr long kBoundKib = 32;
    const long buffers_per_change =
        (after.shared_buffers_kib - before.shared_buffers_kib) / kChanges;
    EXPECT_LT(buffers_per_change, kBoundKib)
        << "shared buffers " << before.shared_buffers_kib << " -> " << after.shared_buffers_kib
        << " KiB over " << kChanges << " changes";
    if (kResidentMemoryIsMeaningful) {
        const long resident_per_change = (after.resident_kib - before.resident_kib) / kChanges;
        EXPECT_LT(resident_per_change, kBoundKib)
            << "resident " << before.resident_kib << " -> " << after.resident_kib << " KiB over "
            << kChanges << " changes";
    }

    // The bar is back on screen with the zone of the last factor.
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(bar.window)));
    const auto top = harness::wait_for_value<int>(
        []() -> std::expected<int, std::string> {
            auto rect = harness::workspace_rect(harness::default_output());
            if (!rect) {
                return std::unexpected(rect.error());
            }
            return rect->y;
        },
        48);
    ASSERT_TRUE(top.has_value()) << top.error();
    EXPECT_EQ(*top, 48);
}
