// The layer-shell backend under a real compositor: a window set up like the bar, checked by
// the compositor's numbers (workspace geometry, window tree) and by screenshot pixels.
#include "quorvane/hud/harness/harness.hpp"
#include "quorvane/hud/layer_shell.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>

namespace h = quorvane::hud::harness;
using namespace std::chrono_literals;

namespace {

// Must equal the background that install_css gives window.test-bar and button.test-button;
// otherwise every bar check in expect_colour polls until it times out.
constexpr h::Rgb kBarColour{0xd0, 0x30, 0x30};
// Must equal the background that install_css gives the popover's contents and arrow.
constexpr h::Rgb kPopoverColour{0x30, 0x40, 0xe0};
// Size of the harness's default output; a free workspace is therefore {0, 0, 1280, 720}, which
// TearDown waits for between tests.
constexpr int kOutputWidth = 1280;
constexpr int kOutputHeight = 720;

// Registers the test stylesheet on the default display once per process; the static flag keeps
// each later SetUp from adding another identical provider.
void install_css() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    GtkCssProvider* css = gtk_css_provider_new();
    // Padding, borders, shadows and rounding are cleared so the checked areas are one flat colour;
    // any edge decoration would make all_of fail on the border pixels.
    gtk_css_provider_load_from_data(css,
                                    "window.test-bar { background: #d03030; }"
                                    ".test-popover contents { background: #3040e0; padding: 0;"
                                    "  border: none; box-shadow: none; border-radius: 0; }"
                                    ".test-popover arrow { background: #3040e0; border: none; }"
                                    "button.test-button { background: #d03030;"
                                    "  background-image: none; border: none; box-shadow: none; }",
                                    -1);
    // USER priority places these rules above the theme's, so the theme cannot paint its own
    // background over the test colours.
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_USER);
    // The display keeps the provider registered, so the local reference is released here.
    g_object_unref(css);
}

// Wraps the workspace query in a callable that wait_for_value can poll; `output` is captured by
// value because the callable is used after this function returns.
std::function<std::expected<h::Rect, std::string>()> workspace_on(std::string output) {
    return [output] { return h::workspace_rect(output); };
}

// Each test builds at most one bar in window_, and TearDown checks that the workspace is free
// again before the next test starts.
class LayerShellUi : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp stops the test before any GTK window is created, so nothing
        // runs outside the harness's compositor.
        ASSERT_TRUE(h::inside_harness());
        install_css();
    }

    void TearDown() override {
        // Tests that destroy the bar themselves reset window_ to nullptr, so the window is never
        // destroyed twice.
        if (window_ != nullptr) {
            gtk_window_destroy(window_);
            window_ = nullptr;
        }
        // The next test starts from a free workspace.
        auto rect = h::wait_for_value<h::Rect>(workspace_on(h::default_output()),
                                               h::Rect{0, 0, kOutputWidth, kOutputHeight});
        // A reservation left over from this test fails here rather than shifting the expected
        // rectangles of the next test.
        EXPECT_TRUE(rect.has_value() && *rect == (h::Rect{0, 0, kOutputWidth, kOutputHeight}));
    }

    // A window set up like the bar: overlay layer, namespace, zero margins, anchored to one
    // edge and stretched between left and right, default height and exclusive zone `height`.
    void show_bar(GtkLayerShellEdge edge, int height, GtkWidget* child = nullptr) {
        window_ = GTK_WINDOW(gtk_window_new());
        gtk_window_set_decorated(window_, FALSE);
        // Width -1 leaves the width unset; the left and right anchors below stretch the bar across
        // the whole output.
        gtk_window_set_default_size(window_, -1, height);
        gtk_widget_add_css_class(GTK_WIDGET(window_), "test-bar");
        // Makes the window a layer surface before it is presented; the layer, namespace, margin,
        // anchor and zone calls that follow configure that surface.
        gtk_layer_init_for_window(window_);
        gtk_layer_set_layer(window_, GTK_LAYER_SHELL_LAYER_OVERLAY);
        gtk_layer_set_namespace(window_, "quorvane-hud");
        // All four margins are zeroed so the bar sits flush against its edge and the workspace
        // shrinks by exactly `height`.
        for (auto margin_edge : {GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM,
                                 GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT}) {
            gtk_layer_set_margin(window_, margin_edge, 0);
        }
        gtk_layer_set_anchor(window_, edge, TRUE);
        gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
        gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
        // An exclusive zone equal to the height gives, for a 48-pixel bar at the top of a 720-row
        // output, a workspace of {0, 48, 1280, 672}.
        gtk_layer_set_exclusive_zone(window_, height);
        if (child != nullptr) {
            gtk_window_set_child(window_, child);
        }
        gtk_window_present(window_);
    }

    // Waits until the workspace on `output` is `expected`.
    void expect_workspace(const std::string& output, h::Rect expected) {
        // Polls the compositor until the rectangle equals `expected`, or returns the last value or
        // error when the wait ends.
        auto rect = h::wait_for_value<h::Rect>(workspace_on(output), expected);
        ASSERT_TRUE(rect.has_value()) << rect.error();
        EXPECT_EQ(*rect, expected) << h::to_string(*rect);
    }

    // Waits until every pixel of `rows` on `output` is `colour`; reports the last screenshot's
    // count otherwise.
    void expect_colour(const std::string& output, h::Rect area, h::Rgb colour) {
        // Holds the match count from the latest screenshot, so a failure reports how close the
        // last attempt came.
        std::size_t last = 0;
        bool ok = h::pump_until([&] {
            auto shot = h::screenshot(output);
            // A screenshot that fails counts as not yet done, so polling goes on until pump_until
            // gives up.
            if (!shot) {
                return false;
            }
            last = shot->count_of(area, colour);
            return shot->all_of(area, colour);
        });
        EXPECT_TRUE(ok) << "only " << last << " of " << area.width * area.height << " pixels of "
                        << h::to_string(area) << " are " << h::to_string(colour);
        // With QUORVANE_DEBUG_PIXELS set, a fresh screenshot is scanned row by row and only the
        // first mismatching pixel is reported, which keeps the failure output short.
        if (!ok && std::getenv("QUORVANE_DEBUG_PIXELS") != nullptr) {
            auto shot = h::screenshot(output);
            for (int y = area.y; shot && y < area.y + area.height; ++y) {
                for (int x = area.x; x < area.x + area.width; ++x) {
                    if (!(shot->at(x, y) == colour)) {
                        ADD_FAILURE() << "first odd pixel " << x << "," << y << " "
                                      << h::to_string(shot->at(x, y));
                        return;
                    }
                }
            }
        }
    }

    void expect_not_in_tree() {
        // The bar must not appear among the compositor's tree windows; an empty list is the check
        // that it was not mapped as an ordinary window.
        auto windows = h::tree_windows();
        ASSERT_TRUE(windows.has_value()) << windows.error();
        EXPECT_TRUE(windows->empty()) << windows->size() << " windows in the tree";
    }

    // Owned by the fixture. Any test that destroys it must set it back to nullptr.
    GtkWindow* window_ = nullptr;
};

TEST_F(LayerShellUi, BarReservesItsEdgeAndCoversItInFullWidth) {
    struct Row {
        GtkLayerShellEdge edge;
        h::Rect workspace;
        h::Rect bar;
    };
    // Worked numbers: a 48-pixel bar leaves 720 - 48 = 672 rows. A top bar moves the workspace
    // down to y 48; a bottom bar keeps the workspace at y 0 and is itself drawn from y 672.
    const Row rows[] = {
        {GTK_LAYER_SHELL_EDGE_TOP, {0, 48, 1280, 672}, {0, 0, 1280, 48}},
        {GTK_LAYER_SHELL_EDGE_BOTTOM, {0, 0, 1280, 672}, {0, 672, 1280, 48}},
    };
    for (const Row& row : rows) {
        // Labels each failure with the edge being tested, because both rows run inside one test.
        SCOPED_TRACE(row.edge == GTK_LAYER_SHELL_EDGE_TOP ? "top" : "bottom");
        show_bar(row.edge, 48);
        expect_workspace(h::default_output(), row.workspace);
        expect_colour(h::default_output(), row.bar, kBarColour);
        expect_not_in_tree();
        // Destroyed inside the loop so the second row starts from a free workspace; window_ is
        // reset so TearDown does not destroy it again.
        gtk_window_destroy(window_);
        window_ = nullptr;
        expect_workspace(h::default_output(), {0, 0, 1280, 720});
    }
}

TEST_F(LayerShellUi, ChangesWhileMappedReachTheCompositor) {
    show_bar(GTK_LAYER_SHELL_EDGE_TOP, 48);
    expect_workspace(h::default_output(), {0, 48, 1280, 672});

    // A rescale: new default height and exclusive zone.
    gtk_window_set_default_size(window_, -1, 96);
    gtk_layer_set_exclusive_zone(window_, 96);
    expect_workspace(h::default_output(), {0, 96, 1280, 624});
    expect_colour(h::default_output(), {0, 0, 1280, 96}, kBarColour);

    // A zone of 0 gives up the reservation while the bar stays mapped.
    gtk_layer_set_exclusive_zone(window_, 0);
    expect_workspace(h::default_output(), {0, 0, 1280, 720});

    // A margin moves the bar away from the edge; the zone grows by it.
    gtk_layer_set_exclusive_zone(window_, 96);
    // With margin 20 and zone 96 the workspace starts at 20 + 96 = 116 and keeps 720 - 116 = 604
    // rows, while the bar is painted from row 20.
    gtk_layer_set_margin(window_, GTK_LAYER_SHELL_EDGE_TOP, 20);
    expect_workspace(h::default_output(), {0, 116, 1280, 604});
    expect_colour(h::default_output(), {0, 20, 1280, 96}, kBarColour);
    expect_not_in_tree();
}

TEST_F(LayerShellUi, KeyboardModeChangesWhileMapped) {
    show_bar(GTK_LAYER_SHELL_EDGE_TOP, 48);
    // Nothing asked for the keyboard yet.
    EXPECT_EQ(gtk_layer_get_keyboard_mode(window_), GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    expect_workspace(h::default_output(), {0, 48, 1280, 672});
    // Each mode, including a return to NONE and a jump to EXCLUSIVE, is sent while mapped. The
    // pause lets the compositor handle every request before the next one; a rejected request would
    // show up as the closed display checked further down.
    for (auto mode :
         {GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE,
          GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE,
          GTK_LAYER_SHELL_KEYBOARD_MODE_NONE}) {
        gtk_layer_set_keyboard_mode(window_, mode);
        EXPECT_EQ(gtk_layer_get_keyboard_mode(window_), mode);
        h::pump_for(50ms);
    }
    // A value outside the enumeration is refused: the last mode stays.
    gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    // ENTRY_NUMBER comes from the enumeration but is not one of the modes used above; the getter
    // must still return the previous mode.
    gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_ENTRY_NUMBER);
    EXPECT_EQ(gtk_layer_get_keyboard_mode(window_), GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    // A window that is no layer surface has no keyboard mode of its own.
    GtkWindow* plain = GTK_WINDOW(gtk_window_new());
    // `plain` never had gtk_layer_init_for_window called on it.
    EXPECT_EQ(gtk_layer_get_keyboard_mode(plain), GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    gtk_window_destroy(plain);
    // The compositor accepted every change (a protocol error would end the connection) and the
    // bar is still in place.
    EXPECT_FALSE(gdk_display_is_closed(gdk_display_get_default()));
    expect_workspace(h::default_output(), {0, 48, 1280, 672});
    expect_colour(h::default_output(), {0, 0, 1280, 48}, kBarColour);
}

TEST_F(LayerShellUi, PopoverOpensBelowTheBarAndClosesOnClickOutside) {
    GtkWidget* button = gtk_button_new();
    gtk_widget_add_css_class(button, "test-button");
    gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
    // A 100-pixel button centred on the 1280-wide bar spans x 590 to 690, the area checked for the
    // bar colour below.
    gtk_widget_set_size_request(button, 100, 48);
    GtkWidget* popover = gtk_popover_new();
    gtk_widget_add_css_class(popover, "test-popover");
    gtk_widget_set_parent(popover, button);
    gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
    gtk_popover_set_autohide(GTK_POPOVER(popover), TRUE);
    gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
    GtkWidget* content = gtk_label_new("");
    // The 200x100 content is larger than the 80x60 box checked later, so the check passes even if
    // the popover is placed a few pixels off.
    gtk_widget_set_size_request(content, 200, 100);
    gtk_popover_set_child(GTK_POPOVER(popover), content);
    // The swapped connection passes the popover, not the button, as the first argument of
    // gtk_popover_popup.
    g_signal_connect_swapped(button, "clicked", G_CALLBACK(gtk_popover_popup), popover);
    show_bar(GTK_LAYER_SHELL_EDGE_TOP, 48, button);
    expect_workspace(h::default_output(), {0, 48, 1280, 672});
    expect_colour(h::default_output(), {590, 0, 100, 48}, kBarColour);

    h::Rgb background;
    {
        auto shot = h::screenshot(h::default_output());
        ASSERT_TRUE(shot.has_value()) << shot.error();
        // Samples a point inside the area the popover will cover. It must differ from the popover
        // colour, or the closing check further down would prove nothing.
        background = shot->at(640, 90);
        ASSERT_NE(background, kPopoverColour);
    }

    // Clicks the centre of the button: x 640 on the output and y 24, half of the 48-row bar.
    auto clicked = h::click(640, 24);
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
    ASSERT_TRUE(h::pump_until([&] { return gtk_widget_get_mapped(popover); }));
    // Moves the pointer to the far corner, off both the button and the popover, before their
    // pixels are checked.
    ASSERT_TRUE(h::move_pointer(1279, 719).has_value());
    // The popover's content lies below the bar, centred under the button.
    expect_colour(h::default_output(), {600, 60, 80, 60}, kPopoverColour);
    {
        auto shot = h::screenshot(h::default_output());
        ASSERT_TRUE(shot.has_value()) << shot.error();
        // No popover pixel may appear in the 48 bar rows; the popover must open below the bar, not
        // over it.
        EXPECT_EQ(shot->count_of({0, 0, 1280, 48}, kPopoverColour), 0u);
    }

    // A click far below the bar lands outside both button and popover, so autohide closes the
    // popover.
    clicked = h::click(640, 600);
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
    EXPECT_TRUE(h::pump_until([&] { return !gtk_widget_get_visible(popover); }));
    expect_colour(h::default_output(), {600, 60, 80, 60}, background);
    // The popover was given its parent with gtk_widget_set_parent, so it has to be unparented
    // before the button is destroyed along with the window.
    gtk_widget_unparent(popover);
}

TEST_F(LayerShellUi, SetMonitorMovesTheBarToAnotherOutput) {
    show_bar(GTK_LAYER_SHELL_EDGE_TOP, 48);
    expect_workspace(h::default_output(), {0, 48, 1280, 672});

    // Yields the new output's name, which is compared with GDK's connector names below.
    auto second = h::create_output(1280, 720);
    ASSERT_TRUE(second.has_value()) << second.error();
    GdkMonitor* monitor = nullptr;
    // Each g_list_model_get_item returns a new reference, which is released at once, so `monitor`
    // is only borrowed from the display's monitor list.
    ASSERT_TRUE(h::pump_until([&] {
        GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
        for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
            auto* item = GDK_MONITOR(g_list_model_get_item(monitors, i));
            const char* connector = gdk_monitor_get_connector(item);
            bool match = connector != nullptr && *second == connector;
            if (match) {
                monitor = item;
            }
            g_object_unref(item);
            if (match) {
                return true;
            }
        }
        return false;
    })) << "GTK never saw "
        << *second;

    // As the bar does it: hide, choose the output, show.
    gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
    // The order matters here: the bar is hidden, the output is chosen, and then the bar is shown
    // again.
    gtk_layer_set_monitor(window_, monitor);
    gtk_widget_set_visible(GTK_WIDGET(window_), TRUE);
    // Workspace rectangles are in layout coordinates; the new output lies right of the first.
    expect_workspace(*second, {1280, 48, 1280, 672});
    expect_workspace(h::default_output(), {0, 0, 1280, 720});
    expect_colour(*second, {0, 0, 1280, 48}, kBarColour);

    // And back while mapped: the backend maps it again by itself.
    gtk_layer_set_monitor(window_, nullptr);
    GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
    // Treats the monitor at index 0 as the default output, which the two workspace checks after it
    // rely on.
    auto* first = GDK_MONITOR(g_list_model_get_item(monitors, 0));
    gtk_layer_set_monitor(window_, first);
    g_object_unref(first);
    expect_workspace(h::default_output(), {0, 48, 1280, 672});
    expect_workspace(*second, {1280, 0, 1280, 720});
    expect_not_in_tree();
}

TEST_F(LayerShellUi, HiddenAndShownAgainItIsStillALayerSurface) {
    show_bar(GTK_LAYER_SHELL_EDGE_BOTTOM, 48);
    expect_workspace(h::default_output(), {0, 0, 1280, 672});
    // A second round shows that a bar shown again keeps its layer-surface state when it is hidden
    // once more.
    for (int round = 0; round < 2; ++round) {
        gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
        expect_workspace(h::default_output(), {0, 0, 1280, 720});
        gtk_widget_set_visible(GTK_WIDGET(window_), TRUE);
        expect_workspace(h::default_output(), {0, 0, 1280, 672});
        expect_colour(h::default_output(), {0, 672, 1280, 48}, kBarColour);
        expect_not_in_tree();
    }
}

} // namespace
