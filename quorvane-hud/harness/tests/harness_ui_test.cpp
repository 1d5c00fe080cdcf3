// The harness's own checks, run inside it: a real GTK window, a real click, a screenshot and
// the compositor's numbers.
#include "quorvane/hud/harness/harness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace h = quorvane::hud::harness;
using namespace std::chrono_literals;

namespace {

// Runs inside the harness against the live compositor. The fixture insists on the harness
// environment and destroys any window a test opened, pumping the main context so the destruction
// reaches sway before the next test. show_window_with_button shows one undecorated window whose
// single button is styled to a flat colour, so the pixel at the workspace centre shows that
// colour. The tests cover the default workspace's size, a centre click firing clicked exactly
// once, a created output's screenshot size, and the click helper failing just past the output's
// edges.
class HarnessUi : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h::inside_harness()); }
    void TearDown() override {
        if (window_ != nullptr) {
            gtk_window_destroy(window_);
            h::pump_for(50ms);
        }
    }

    // An ordinary window, which sway tiles over the whole workspace, filled by one button
    // drawn in `colour`.
    GtkButton* show_window_with_button(const char* colour) {
        window_ = GTK_WINDOW(gtk_window_new());
        gtk_window_set_title(window_, "harness-probe");
        gtk_window_set_decorated(window_, FALSE);
        GtkWidget* button = gtk_button_new();
        gtk_widget_add_css_class(button, "probe");
        GtkCssProvider* css = gtk_css_provider_new();
        std::string text = std::string("button.probe { background: ") + colour +
                           "; background-image: none; border: none; border-radius: 0; "
                           "box-shadow: none; margin: 0; }";
        gtk_css_provider_load_from_data(css, text.c_str(), -1);
        // The provider is added for the whole display at user priority, so it overrides the theme
        // for every button with the probe class.
        gtk_style_context_add_provider_for_display(
            gdk_display_get_default(), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_USER);
        g_object_unref(css);
        gtk_window_set_child(window_, button);
        gtk_window_present(window_);
        return GTK_BUTTON(button);
    }

    GtkWindow* window_ = nullptr;
};

TEST_F(HarnessUi, FreshCompositorHasOneFullOutputWorkspace) {
    auto rect = h::workspace_rect(h::default_output());
    ASSERT_TRUE(rect.has_value()) << rect.error();
    EXPECT_EQ(*rect, (h::Rect{0, 0, 1280, 720})) << h::to_string(*rect);
}

TEST_F(HarnessUi, ClickReachesTheWindowUnderThePointer) {
    GtkButton* button = show_window_with_button("#20a040");
    int clicks = 0;
    // The lambda has no captures, so + turns it into a plain function pointer; the swapped
    // connection passes &clicks as its first argument.
    g_signal_connect_swapped(button, "clicked", G_CALLBACK(+[](int* count) { ++*count; }), &clicks);
    // Waits until sway lists exactly one window and GTK has mapped the button.
    ASSERT_TRUE(h::pump_until([&] {
        auto windows = h::tree_windows();
        return windows && windows->size() == 1 && gtk_widget_get_mapped(GTK_WIDGET(button));
    }));
    // Let the first frame reach the compositor before clicking.
    auto green = h::wait_for_value<h::Rgb>(
        []() -> std::expected<h::Rgb, std::string> {
            auto shot = h::screenshot(h::default_output());
            if (!shot) {
                return std::unexpected(shot.error());
            }
            return shot->at(640, 360);
        },
        h::Rgb{0x20, 0xa0, 0x40});
    ASSERT_TRUE(green.has_value()) << green.error();
    ASSERT_EQ(*green, (h::Rgb{0x20, 0xa0, 0x40})) << h::to_string(*green);

    // 640,360 is the centre of the 1280x720 workspace, the same pixel checked above.
    auto clicked = h::click(640, 360);
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
    EXPECT_TRUE(h::pump_until([&] { return clicks == 1; }));
    // The extra 100 ms gives a duplicate click time to arrive; the count must still be 1.
    h::pump_for(100ms);
    EXPECT_EQ(clicks, 1);
}

TEST_F(HarnessUi, CreatedOutputGetsItsOwnWorkspace) {
    auto name = h::create_output(1280, 720);
    ASSERT_TRUE(name.has_value()) << name.error();
    EXPECT_NE(*name, h::default_output());
    auto shot = h::screenshot(*name);
    ASSERT_TRUE(shot.has_value()) << shot.error();
    EXPECT_EQ(shot->width, 1280);
    EXPECT_EQ(shot->height, 720);
}

TEST_F(HarnessUi, ClickHelperRejectsPointsOutsideTheOutputs) {
    // Each point lies just outside the 1280x720 output: -1 is left of it, and 1280 and 720 fall on
    // the excluded right and bottom edges.
    for (auto [x, y] : {std::pair{-1, 10}, std::pair{1280, 10}, std::pair{10, 720}}) {
        auto clicked = h::click(x, y);
        EXPECT_FALSE(clicked.has_value()) << x << "," << y;
    }
}

} // namespace
