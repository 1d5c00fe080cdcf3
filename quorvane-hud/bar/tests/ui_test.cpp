// The bar built in this process inside the headless compositor, seen through its items'
// handles: what the user sees before the first tick and after each 500 ms refresh, the order
// of the items on screen, the stylesheet rules behind every class, the rescaling, the prompt,
// that an unchanged state leaves every widget untouched, and that the bar ends with its window.

#include "quorvane/hud/bar/bar.hpp"
#include "quorvane/hud/bar/bar_frame.hpp"
#include "quorvane/hud/harness/harness.hpp"
#include "quorvane/hud/layer_shell.hpp"
#include "quorvane/hud/style/stylesheet.hpp"
#include "quorvane/hud/testing/log_capture.hpp"
#include "quorvane/testing/fake_daemon.hpp"
#include "quorvane/testing/wire.hpp"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace quorvane::hud {
namespace {

using namespace std::chrono_literals;
namespace wire = quorvane::testing::wire;
namespace harness = harness;

std::vector<GtkWidget*> children(GtkWidget* parent) {
    std::vector<GtkWidget*> out;
    for (GtkWidget* c = gtk_widget_get_first_child(parent); c != nullptr;
         c = gtk_widget_get_next_sibling(c)) {
        out.push_back(c);
    }
    return out;
}

// The widget's style classes, without those that GTK adds itself.
std::vector<std::string> classes(GtkWidget* widget) {
    std::vector<std::string> out;
    char** names = gtk_widget_get_css_classes(widget);
    for (char** n = names; *n != nullptr; ++n) {
        std::string_view name(*n);
        static const std::vector<std::string_view> toolkit = {
            "horizontal",   "vertical", "flat",   "toggle", "background", "text-button",
            "image-button", "top",      "bottom", "left",   "right"};
        if (std::find(toolkit.begin(), toolkit.end(), name) == toolkit.end()) {
            out.emplace_back(name);
        }
    }
    g_strfreev(names);
    return out;
}

std::string text_of(GtkWidget* label) {
    return gtk_label_get_text(GTK_LABEL(label));
}

std::string icon_of(GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget)) {
        widget = gtk_button_get_child(GTK_BUTTON(widget));
    }
    const char* name = gtk_image_get_icon_name(GTK_IMAGE(widget));
    return name != nullptr ? name : "";
}

std::string tooltip_of(GtkWidget* widget) {
    const char* t = gtk_widget_get_tooltip_text(widget);
    return t != nullptr ? t : "";
}

// A label with room for its text draws it all, at its natural width: the shortening that the
// label allows on a narrow row changes nothing then.
bool shown_whole(GtkWidget* label) {
    int natural = 0;
    gtk_widget_measure(label, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
    return gtk_widget_get_width(label) == natural &&
           !pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label)));
}

using Point = std::pair<int, int>;

// Where a widget's centre is in layout coordinates, given where its surface lies.
std::optional<Point> centre_in_layout(GtkWidget* widget, GtkWidget* native, double surface_x,
                                      double surface_y) {
    graphene_point_t centre{static_cast<float>(gtk_widget_get_width(widget)) / 2,
                            static_cast<float>(gtk_widget_get_height(widget)) / 2};
    graphene_point_t in_native{};
    if (!gtk_widget_compute_point(widget, native, &centre, &in_native)) {
        return std::nullopt;
    }
    double dx = 0;
    double dy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(native), &dx, &dy);
    return Point{static_cast<int>(surface_x + dx + in_native.x),
                 static_cast<int>(surface_y + dy + in_native.y)};
}

// A widget of the bar: the bar's surface lies at the layout's origin.
std::optional<Point> screen_centre(GtkWindow* window, GtkWidget* widget) {
    return centre_in_layout(widget, GTK_WIDGET(window), 0, 0);
}

// A widget inside the open prompt, whose popup surface is placed relative to the bar's.
std::optional<Point> prompt_centre(GtkWidget* popover, GtkWidget* widget) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(popover));
    if (surface == nullptr || !GDK_IS_POPUP(surface)) {
        return std::nullopt;
    }
    return centre_in_layout(widget, popover, gdk_popup_get_position_x(GDK_POPUP(surface)),
                            gdk_popup_get_position_y(GDK_POPUP(surface)));
}

// The button below `root` whose label reads `text`.
GtkWidget* button_labelled(GtkWidget* root, std::string_view text) {
    if (GTK_IS_BUTTON(root)) {
        const char* label = gtk_button_get_label(GTK_BUTTON(root));
        if (label != nullptr && text == label) {
            return root;
        }
    }
    for (GtkWidget* c : children(root)) {
        if (GtkWidget* found = button_labelled(c, text)) {
            return found;
        }
    }
    return nullptr;
}

// Adds the style classes of `root` and every widget below it to `out`.
void collect_classes(GtkWidget* root, std::set<std::string>& out) {
    for (auto& name : classes(root)) {
        out.insert(std::move(name));
    }
    for (GtkWidget* c : children(root)) {
        collect_classes(c, out);
    }
}

// Every handle the tests use, taken from the items' own accessors.
struct Widgets {
    explicit Widgets(Bar& bar) : root(bar.root()), right(bar.right_group()) {
        const auto session = bar.session().widgets();
        left = session.group;
        app_name = session.app_name;
        time_display = session.time_display;
        time_icon = gtk_widget_get_first_child(time_display);
        time_label = gtk_widget_get_last_child(time_display);
        banner = session.banner;
        banner_icon = session.banner_icon;
        warning_text = session.warning_text;
        clock_box = bar.clock().widget();
        clock_label = bar.clock().label();
        const auto volume = bar.volume().widgets();
        volume_box = volume.box;
        mute_button = volume.button;
        mute_icon = volume.icon;
        volume_slider = volume.slider;
        volume_label = volume.label;
        const auto brightness = bar.brightness().widgets();
        brightness_box = brightness.box;
        toggle = brightness.button;
        toggle_icon = brightness.icon;
        brightness_slider = brightness.slider;
        brightness_label = brightness.label;
        display_button = bar.display_mode().widget();
        display_icon = bar.display_mode().icon();
        network = bar.connectivity().widget();
        network_icon = bar.connectivity().icon();
        battery_box = bar.battery().widget();
        battery_icon = bar.battery().icon();
        battery_label = bar.battery().label();
        close_button = bar.close_button().widget();
        close_icon = bar.close_button().icon();
    }
    GtkWidget *root, *right, *left, *app_name, *time_display, *time_icon, *time_label, *banner,
        *banner_icon, *warning_text, *clock_box, *clock_label, *volume_box, *mute_button,
        *mute_icon, *volume_slider, *volume_label, *brightness_box, *toggle, *toggle_icon,
        *brightness_slider, *brightness_label, *display_button, *display_icon, *network,
        *network_icon, *battery_box, *battery_icon, *battery_label, *close_button, *close_icon;

    std::vector<GtkWidget*> icons() const {
        return {banner_icon, battery_icon, mute_icon,    toggle_icon,
                close_icon,  network_icon, display_icon, time_icon};
    }
    // The items after the session, in the row's order, by name.
    std::vector<std::pair<const char*, GtkWidget*>> items_after_session() const {
        return {{"banner", banner},
                {"clock", clock_box},
                {"volume", volume_box},
                {"brightness", brightness_box},
                {"display mode", display_button},
                {"network", network},
                {"battery", battery_box},
                {"close", close_button}};
    }
};

class BarWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing listens there: the build-time status queries fail at once.
        setenv("QUORVANE_SOCKET", (harness::scratch_dir() / "absent.sock").c_str(), 1);
        // A layer surface along the top edge like the bar's, so that its keyboard mode is
        // real; it starts at the first output's origin, which is the layout's.
        window_ = GTK_WINDOW(gtk_window_new());
        gtk_window_set_decorated(window_, FALSE);
        gtk_layer_init_for_window(window_);
        for (auto edge :
             {GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT}) {
            gtk_layer_set_anchor(window_, edge, TRUE);
        }
        provider_ = gtk_css_provider_new();
        gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                                   GTK_STYLE_PROVIDER(provider_),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        bar_ = &Bar::create(state_, provider_, window_, 48);
        if (framed_) {
            frame_ = bar_frame_new(bar_->root(), bar_->right_group());
            gtk_window_set_child(window_, frame_);
        } else {
            gtk_window_set_child(window_, bar_->root());
        }
        apply_scale(provider_, window_, 48, 1.0);
        gtk_window_present(window_);
        w_ = std::make_unique<Widgets>(*bar_);
    }
    void TearDown() override {
        gtk_style_context_remove_provider_for_display(gdk_display_get_default(),
                                                      GTK_STYLE_PROVIDER(provider_));
        gtk_window_destroy(window_);
        g_object_unref(provider_);
        harness::pump_for(50ms);
    }

    void apply(const nlohmann::json& payload) {
        auto event = api::Event::from_json(wire::event(payload));
        ASSERT_TRUE(event.has_value()) << event.error().to_string();
        state_.handle_event(*event);
    }
    // Runs the main loop until `done` holds (the refresh runs every 500 ms).
    ::testing::AssertionResult until(const std::function<bool()>& done,
                                     std::chrono::milliseconds timeout = 2500ms) {
        if (harness::pump_until(done, timeout)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "condition not reached within " << timeout.count() << " ms";
    }
    // Lets at least two refresh ticks run.
    void settle() { harness::pump_for(1100ms); }
    GtkLayerShellKeyboardMode keyboard_mode() const { return gtk_layer_get_keyboard_mode(window_); }
    GtkWidget* prompt_popover() const { return bar_->close_button().prompt().popover.get(); }
    // Clicks the close button of a session that asks first, and waits for the prompt.
    ::testing::AssertionResult open_prompt() {
        GtkWidget* popover = prompt_popover();
        auto at = screen_centre(window_, w_->close_button);
        if (!at || !harness::click(at->first, at->second)) {
            return ::testing::AssertionFailure() << "no click on the close button";
        }
        return until([&] { return gtk_widget_get_mapped(popover); }, 3000ms);
    }

    bool framed_ = false; // the row inside the frame, as the program shows it
    SharedState state_;
    GtkWindow* window_ = nullptr;
    GtkWidget* frame_ = nullptr;
    GtkCssProvider* provider_ = nullptr;
    Bar* bar_ = nullptr; // owned by the window
    std::unique_ptr<Widgets> w_;
};

// What the user sees before the first tick: the bar's texts, icons and tooltips, which parts
// are hidden, and the controls' ranges.
TEST_F(BarWidgetsTest, InitialContentsBeforeTheFirstTick) {
    const Widgets& w = *w_;
    struct Row {
        const char* name;
        GtkWidget* widget;
        bool visible;
        const char* shows; // label text or icon name
        const char* tooltip;
    };
    const std::vector<Row> rows = {
        {"app name", w.app_name, true, "No session", nullptr},
        {"remaining time", w.time_label, true, "--:--", nullptr},
        {"remaining-time icon", w.time_icon, true, "preferences-system-time-symbolic", nullptr},
        {"banner", w.banner, false, nullptr, nullptr},
        {"banner icon", w.banner_icon, true, "dialog-warning-symbolic", nullptr},
        {"warning", w.warning_text, true, "Time running out!", nullptr},
        {"clock", w.clock_label, true, "--:--", nullptr},
        {"mute", w.mute_button, true, "audio-volume-medium-symbolic", "Toggle mute"},
        {"volume", w.volume_label, true, "--%", nullptr},
        {"brightness control", w.brightness_box, false, nullptr, nullptr},
        {"brightness toggle", w.toggle, true, "display-brightness-symbolic",
         "Automatic brightness"},
        {"brightness", w.brightness_label, true, "--%", nullptr},
        {"display mode", w.display_button, false, "preferences-desktop-display-symbolic",
         "Toggle external display mode"},
        {"network", w.network, false, nullptr, nullptr},
        {"network icon", w.network_icon, true, "network-offline-symbolic", nullptr},
        {"battery", w.battery_box, true, nullptr, nullptr},
        {"battery icon", w.battery_icon, true, "battery-good-symbolic", nullptr},
        {"battery level", w.battery_label, true, "--%", nullptr},
        {"close", w.close_button, true, "system-log-out-symbolic", "Log out"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(static_cast<bool>(gtk_widget_get_visible(r.widget)), r.visible);
        if (r.shows != nullptr) {
            EXPECT_EQ(GTK_IS_LABEL(r.widget) ? text_of(r.widget) : icon_of(r.widget), r.shows);
        }
        if (r.tooltip != nullptr) {
            EXPECT_EQ(tooltip_of(r.widget), r.tooltip);
        }
    }
    // Only the two texts of any length are shortened when the row runs out of room.
    for (const auto& r : rows) {
        if (GTK_IS_LABEL(r.widget)) {
            bool shortens = r.widget == w.app_name || r.widget == w.warning_text;
            EXPECT_EQ(gtk_label_get_ellipsize(GTK_LABEL(r.widget)),
                      shortens ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE)
                << r.name;
        }
    }
    for (GtkWidget* image : w.icons()) {
        EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(image)), 20);
    }
    EXPECT_TRUE(GTK_IS_TOGGLE_BUTTON(w.toggle));
    EXPECT_FALSE(GTK_IS_TOGGLE_BUTTON(w.mute_button));
    for (GtkWidget* slider : {w.volume_slider, w.brightness_slider}) {
        GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(slider));
        EXPECT_EQ(gtk_adjustment_get_lower(adj), 0);
        EXPECT_EQ(gtk_adjustment_get_upper(adj), 100);
        EXPECT_EQ(gtk_adjustment_get_step_increment(adj), 5);
        EXPECT_EQ(gtk_adjustment_get_page_increment(adj), 10);
        EXPECT_EQ(gtk_adjustment_get_value(adj), 0); // the status queries failed
        EXPECT_FALSE(gtk_scale_get_draw_value(GTK_SCALE(slider)));
        int width = 0;
        gtk_widget_get_size_request(slider, &width, nullptr);
        EXPECT_EQ(width, 100);
    }

    // The prompt is built hidden, below the close button, and asks in general terms.
    const ConfirmPrompt& prompt = bar_->close_button().prompt();
    GtkPopover* popover = GTK_POPOVER(prompt.popover.get());
    EXPECT_FALSE(gtk_widget_get_visible(prompt.popover.get()));
    EXPECT_EQ(gtk_widget_get_parent(prompt.popover.get()), w.close_button);
    EXPECT_EQ(gtk_popover_get_position(popover), GTK_POS_BOTTOM);
    EXPECT_TRUE(gtk_popover_get_autohide(popover));
    EXPECT_EQ(text_of(prompt.message_label.get()), "End this activity?");
    EXPECT_TRUE(gtk_label_get_wrap(GTK_LABEL(prompt.message_label.get())));
    EXPECT_EQ(gtk_label_get_max_width_chars(GTK_LABEL(prompt.message_label.get())), 28);
    GtkWidget* cancel = button_labelled(prompt.popover.get(), "Cancel");
    GtkWidget* end = button_labelled(prompt.popover.get(), "End activity");
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(prompt.content.get())), 12);
    EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(gtk_widget_get_parent(cancel))), 8);
    EXPECT_TRUE(gtk_box_get_homogeneous(GTK_BOX(gtk_widget_get_parent(cancel))));
}

// The items stand in the bar from left to right: the session, the banner in the middle, then
// clock, volume, brightness, display mode, connectivity, battery, and the close button last.
TEST_F(BarWidgetsTest, ItemsStandInTheirOrderFromLeftToRight) {
    const Widgets& w = *w_;
    apply(wire::state_changed(
        wire::snapshot(wire::session_info("Chess", std::nullopt, true), {{"dns", true}})));
    apply(wire::warning_issued(90, "warn", std::nullopt));
    auto brightness = api::BrightnessInfo::from_value(wire::brightness_info(60, true, true, true));
    ASSERT_TRUE(brightness.has_value());
    state_.set_brightness(*brightness);
    apply(wire::display_mode_changed(wire::display_state("mirror", "NOT-AN-OUTPUT", "HDMI-A-9")));
    ASSERT_TRUE(until([&] {
        return gtk_widget_get_visible(w.banner) && gtk_widget_get_visible(w.network) &&
               gtk_widget_get_visible(w.brightness_box) && gtk_widget_get_visible(w.display_button);
    }));
    harness::pump_for(100ms);

    std::vector<std::pair<const char*, GtkWidget*>> order = {{"app name", w.app_name},
                                                             {"remaining time", w.time_display}};
    std::ranges::copy(w.items_after_session(), std::back_inserter(order));
    float previous_end = -1;
    for (const auto& [name, widget] : order) {
        SCOPED_TRACE(name);
        if (widget == w.battery_box && !gtk_widget_get_visible(widget)) {
            continue; // a machine without a battery
        }
        graphene_rect_t bounds;
        ASSERT_TRUE(gtk_widget_compute_bounds(widget, GTK_WIDGET(window_), &bounds));
        EXPECT_GT(bounds.size.width, 0);
        EXPECT_GE(bounds.origin.x, previous_end);
        previous_end = bounds.origin.x + bounds.size.width;
    }
    // The close button ends the row at the window's right edge (less the bar's padding).
    EXPECT_GT(previous_end, gtk_widget_get_width(GTK_WIDGET(window_)) - 40);
}

// The bar as the program shows it: the row inside the frame.
class FramedBarTest : public BarWidgetsTest {
protected:
    FramedBarTest() { framed_ = true; }
};

// Where a widget of the bar lies on the output, as allocated; none while it has no bounds.
std::optional<harness::Rect> on_screen(GtkWindow* window, GtkWidget* widget) {
    graphene_rect_t b;
    if (!gtk_widget_compute_bounds(widget, GTK_WIDGET(window), &b)) {
        return std::nullopt;
    }
    double dx = 0;
    double dy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &dx, &dy);
    return harness::Rect{static_cast<int>(std::lround(b.origin.x + dx)),
                         static_cast<int>(std::lround(b.origin.y + dy)),
                         static_cast<int>(std::lround(b.size.width)),
                         static_cast<int>(std::lround(b.size.height))};
}

// A widget's own picture: its last frame drawn alone, laid over the bar's background `bg` as
// the output shows that background.
std::optional<harness::Image> own_picture(GtkWidget* widget, GskRenderer* renderer,
                                          harness::Rgb bg) {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget, widget, &bounds)) {
        return std::nullopt;
    }
    const int width = static_cast<int>(std::lround(bounds.size.width));
    const int height = static_cast<int>(std::lround(bounds.size.height));
    harness::Image out{width, height, std::vector<harness::Rgb>(width * height, bg)};
    auto paintable = GRef<GdkPaintable>::adopt(gtk_widget_paintable_new(widget));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (node == nullptr) {
        return out; // it draws nothing
    }
    graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(0.f, 0.f, static_cast<float>(width), static_cast<float>(height));
    auto texture = GRef<GdkTexture>::adopt(gsk_renderer_render_texture(renderer, node, &viewport));
    gsk_render_node_unref(node);
    // Premultiplied B, G, R, A.
    std::vector<guchar> data(static_cast<std::size_t>(width * height * 4));
    gdk_texture_download(texture.get(), data.data(), static_cast<gsize>(width * 4));
    const auto over = [](guchar own, std::uint8_t under, guchar alpha) {
        return static_cast<std::uint8_t>(std::lround(own + under * (255.0 - alpha) / 255.0));
    };
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        const guchar* p = &data[i * 4];
        out.pixels[i] = {over(p[2], bg.r, p[3]), over(p[1], bg.g, p[3]), over(p[0], bg.b, p[3])};
    }
    return out;
}

// What the output should show of the bar: its background, with pictures laid at their places;
// `owner` says which picture each pixel comes from (-1: the background).
struct ExpectedBar {
    harness::Image image;
    std::vector<int> owner;

    ExpectedBar(int width, int height, harness::Rgb bg)
        : image{width, height, std::vector<harness::Rgb>(width * height, bg)},
          owner(static_cast<std::size_t>(width * height), -1) {}
    void lay(const harness::Image& picture, int x0, int y0, int index) {
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const int sx = x0 + x;
                const int sy = y0 + y;
                if (sx >= 0 && sx < image.width && sy >= 0 && sy < image.height) {
                    const auto at = static_cast<std::size_t>(sy * image.width + sx);
                    image.pixels[at] = picture.at(x, y);
                    owner[at] = index;
                }
            }
        }
    }

    struct Difference {
        int count = 0;
        std::string first; // where, and what the output shows there instead
    };
    // Where `screen` (from its top-left corner) differs by more than `tolerance` in a channel,
    // by picture.
    std::map<int, Difference> differences(const harness::Image& screen, int tolerance) const {
        const auto close = [tolerance](harness::Rgb a, harness::Rgb b) {
            return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
                   std::abs(a.b - b.b) <= tolerance;
        };
        std::map<int, Difference> out;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const auto at = static_cast<std::size_t>(y * image.width + x);
                if (close(screen.at(x, y), image.pixels[at])) {
                    continue;
                }
                Difference& d = out[owner[at]];
                if (d.count++ == 0) {
                    d.first = std::to_string(x) + "," + std::to_string(y) + " " +
                              harness::to_string(screen.at(x, y)) + " instead of " +
                              harness::to_string(image.pixels[at]);
                }
            }
        }
        return out;
    }
};

// Counts the button presses that reach `widget` or anything below it, while it lives.
class PressCounter {
public:
    explicit PressCounter(GtkWidget* widget)
        : widget_(widget), controller_(gtk_event_controller_legacy_new()) {
        gtk_event_controller_set_propagation_phase(controller_, GTK_PHASE_CAPTURE);
        g_signal_connect(controller_, "event", G_CALLBACK(on_event), this);
        gtk_widget_add_controller(widget_, controller_);
    }
    ~PressCounter() { gtk_widget_remove_controller(widget_, controller_); }
    PressCounter(const PressCounter&) = delete;
    PressCounter& operator=(const PressCounter&) = delete;

    int count = 0;

private:
    static gboolean on_event(GtkEventControllerLegacy*, GdkEvent* event, gpointer self) {
        if (gdk_event_get_event_type(event) == GDK_BUTTON_PRESS) {
            ++static_cast<PressCounter*>(self)->count;
        }
        return FALSE;
    }
    GtkWidget* widget_;
    GtkEventController* controller_; // owned by the widget
};

// With every control shown, a long label and a warning, the row is wider than the 1280-pixel
// output even with its texts shortened, at 2.0 and more so at 3.0. The output then shows the
// row's start (its padding, the label, the remaining time and the spacing after it), plain bar
// background, and the items of its end, each whole where it is allocated; nothing of the items
// cut from the middle shows anywhere, and a click on the start or the background reaches none
// of them.
TEST_F(FramedBarTest, ARowTooWideShowsItsStartAndWholeItemsOfItsEnd) {
    const Widgets& w = *w_;
    const std::string label = "Mathematics homework with the extra exercises of chapter seven";
    ASSERT_EQ(label.size(), 62u);
    apply(wire::state_changed(
        wire::snapshot(wire::session_info(label, 1800, true), {{"dns", true}, {"https", true}})));
    apply(wire::warning_issued(1790, "warn", std::string("Save your work")));
    auto volume = api::VolumeInfo::from_value(wire::volume_info(45, false));
    auto brightness = api::BrightnessInfo::from_value(wire::brightness_info(60, true, true, true));
    ASSERT_TRUE(volume && brightness);
    state_.set_volume(*volume);
    state_.set_brightness(*brightness);
    apply(wire::display_mode_changed(wire::display_state("mirror", "NOT-AN-OUTPUT", "HDMI-A-9")));
    ASSERT_TRUE(harness::move_pointer(640, 600)); // no hover in the pictures
    ASSERT_TRUE(until([&] {
        return gtk_widget_get_visible(w.banner) && gtk_widget_get_visible(w.network) &&
               gtk_widget_get_visible(w.brightness_box) &&
               gtk_widget_get_visible(w.display_button) && text_of(w.volume_label) == "45%";
    }));
    harness::pump_for(200ms);
    // At 1.0 the row fits: nothing is cut.
    EXPECT_EQ(bar_frame_cut(frame_).end_start, 0);
    EXPECT_EQ(bar_frame_cut(frame_).start_width, 0);

    const auto items = w.items_after_session();
    PressCounter presses(w.root);

    struct Factor {
        double factor;
        int height;  // the bar's zone
        int spacing; // the root's
    };
    for (const Factor& f : std::vector<Factor>{{2.0, 96, 32}, {3.0, 144, 48}}) {
        SCOPED_TRACE(f.factor);
        apply(wire::hud_scale_changed(f.factor));
        ASSERT_TRUE(until([&] { return gtk_box_get_spacing(GTK_BOX(w.root)) == f.spacing; }));
        auto zone = harness::wait_for_value<harness::Rect>(
            [] { return harness::workspace_rect(harness::default_output()); },
            harness::Rect{0, f.height, 1280, 720 - f.height});
        ASSERT_TRUE(zone && *zone == (harness::Rect{0, f.height, 1280, 720 - f.height}));
        ASSERT_TRUE(until([&] {
            return gtk_widget_get_height(frame_) == f.height && bar_frame_cut(frame_).end_start > 0;
        }));
        int row_min = 0;
        gtk_widget_measure(w.root, GTK_ORIENTATION_HORIZONTAL, -1, &row_min, nullptr, nullptr,
                           nullptr);
        ASSERT_GT(row_min, 1280) << "the row fits: nothing to cut";

        // The screen and the widgets' pictures of one frame: taken just after the remaining
        // time turned and the bar drew it, before the next refresh.
        const std::string time_before = text_of(w.time_label);
        ASSERT_TRUE(until([&] { return text_of(w.time_label) != time_before; }));
        harness::pump_for(150ms);
        auto screen = harness::screenshot(harness::default_output());
        ASSERT_TRUE(screen.has_value()) << screen.error();
        const BarFrameCut cut = bar_frame_cut(frame_);
        // The row's own background, where the row paints it as allocated: its end padding.
        const harness::Rgb bg = screen->at(1280 - 2, f.height / 2);
        GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window_));

        // The start shows the row from its own left edge at the frame's left edge.
        auto row_at = on_screen(window_, w.root);
        auto frame_at = on_screen(window_, frame_);
        ASSERT_TRUE(row_at && frame_at);
        const int start_offset = frame_at->x - row_at->x;
        ExpectedBar expected(1280, f.height, bg);
        auto group_at = on_screen(window_, w.left);
        auto group_picture = own_picture(w.left, renderer, bg);
        ASSERT_TRUE(group_at && group_picture);
        expected.lay(*group_picture, group_at->x + start_offset, group_at->y, 0);

        std::string kept_names;
        std::string dropped_names;
        bool kept_before = false;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& [name, widget] = items[i];
            SCOPED_TRACE(name);
            if (!gtk_widget_get_visible(widget)) {
                continue; // a machine without a battery
            }
            auto at = on_screen(window_, widget);
            ASSERT_TRUE(at.has_value());
            const bool kept = at->x >= cut.end_start;
            (kept ? kept_names : dropped_names) += std::string(" ") + name;
            // The middle empties from the start side: no item is cut after a kept one.
            EXPECT_TRUE(kept || !kept_before);
            kept_before = kept;
            if (!kept) {
                // Nothing of it reaches into the end that is shown.
                EXPECT_LE(at->x + at->width, cut.end_start);
                continue;
            }
            EXPECT_LE(at->x + at->width, 1280);
            EXPECT_GE(at->y, 0);
            EXPECT_LE(at->y + at->height, f.height);
            auto picture = own_picture(widget, renderer, bg);
            ASSERT_TRUE(picture.has_value());
            expected.lay(*picture, at->x, at->y, static_cast<int>(i) + 1);
        }
        std::printf("factor %.1f: row min width %d px on 1280; start %d px, background to %d; "
                    "kept:%s; cut:%s\n",
                    f.factor, row_min, cut.start_width, cut.end_start, kept_names.c_str(),
                    dropped_names.c_str());
        // The banner, nearest the start, goes first; the close button stays.
        EXPECT_NE(dropped_names.find("banner"), std::string::npos);
        EXPECT_NE(kept_names.find("close"), std::string::npos);

        // Right of the remaining time, for the width of the root spacing: bar background.
        auto time_at = on_screen(window_, w.time_display);
        ASSERT_TRUE(time_at.has_value());
        const harness::Rect after_time{time_at->x + start_offset + time_at->width, 0, f.spacing,
                                       f.height};
        EXPECT_LE(after_time.x + after_time.width, cut.end_start);
        EXPECT_TRUE(screen->all_of(after_time, bg))
            << "not bar background at " << harness::to_string(after_time) << ": "
            << screen->count_of(after_time, bg) << " of " << after_time.width * after_time.height
            << " pixels are";

        // Every pixel of the bar: the start whole, the background, the kept items whole and
        // where they are allocated, and nothing else.
        for (const auto& [owner, d] : expected.differences(*screen, 2)) {
            const char* where = owner < 0    ? "background"
                                : owner == 0 ? "start"
                                             : items[static_cast<std::size_t>(owner - 1)].first;
            ADD_FAILURE() << d.count << " pixels of the " << where << " differ, first at "
                          << d.first;
        }

        // A click on a kept item reaches the row; one on the remaining time, or on the
        // background after the start, reaches nothing of it.
        struct Click {
            const char* on;
            int x;
            bool reaches_row;
        };
        auto network_at = on_screen(window_, w.network);
        ASSERT_TRUE(network_at.has_value());
        ASSERT_NE(kept_names.find("network"), std::string::npos);
        std::vector<Click> clicks = {
            {"network", network_at->x + network_at->width / 2, true},
            {"remaining time", time_at->x + start_offset + time_at->width / 2, false},
        };
        if (cut.end_start - cut.start_width > 2) {
            clicks.push_back({"background", (cut.start_width + cut.end_start) / 2, false});
        }
        for (const Click& c : clicks) {
            SCOPED_TRACE(c.on);
            const int before = presses.count;
            ASSERT_TRUE(harness::click(c.x, f.height / 2));
            EXPECT_EQ(harness::pump_until([&] { return presses.count != before; },
                                          c.reaches_row ? 3000ms : 700ms),
                      c.reaches_row);
        }
        ASSERT_TRUE(harness::move_pointer(640, 600));
        harness::pump_for(200ms);
    }
}

// Every style class the bar puts on a widget, in any state it shows, has a rule in the
// stylesheet; a class misspelt in the code or the template shows up here.
TEST_F(BarWidgetsTest, EveryStyleClassTheBarSetsHasARule) {
    const Widgets& w = *w_;
    std::set<std::string> seen;
    const auto collect = [&] {
        collect_classes(w.root, seen);
        collect_classes(bar_->close_button().prompt().popover.get(), seen);
    };
    collect();
    for (const char* severity : {"info", "warn", "critical"}) {
        apply(wire::session_started("Chess", 600, true));
        apply(wire::warning_issued(severity == std::string("critical") ? 30 : 200, severity,
                                   std::nullopt));
        ASSERT_TRUE(until([&] {
            return gtk_widget_has_css_class(w.banner, (std::string("warning-") + severity).c_str());
        }));
        collect();
    }
    for (bool online : {true, false}) {
        apply(wire::state_changed(wire::snapshot(std::nullopt, {{"dns", online}})));
        ASSERT_TRUE(until([&] {
            return gtk_widget_has_css_class(w.network,
                                            online ? "network-online" : "network-offline");
        }));
        collect();
    }
    EXPECT_TRUE(seen.contains("time-warning") && seen.contains("time-critical"));

    const std::string css(kStylesheetTemplate);
    for (const auto& name : seen) {
        const std::regex rule("\\." + name + "(?![A-Za-z0-9_-])");
        EXPECT_TRUE(std::regex_search(css, rule)) << "no rule for ." << name;
    }
}

// The bar belongs to its window: destroying the window frees every widget of the bar, the
// prompt included, and its refresh no longer runs.
TEST(BarLifetimeTest, DestroyingTheWindowFreesTheBarAndEndsItsRefresh) {
    setenv("QUORVANE_SOCKET", (harness::scratch_dir() / "absent.sock").c_str(), 1);
    SharedState state;
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    auto provider = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    Bar& bar = Bar::create(state, provider.get(), window, 48);
    gtk_window_set_child(window, bar.root());
    gpointer root = bar.root();
    gpointer popover = bar.close_button().prompt().popover.get();
    gpointer label = bar.session().widgets().app_name;
    g_object_add_weak_pointer(G_OBJECT(root), &root);
    g_object_add_weak_pointer(G_OBJECT(popover), &popover);
    g_object_add_weak_pointer(G_OBJECT(label), &label);
    harness::pump_for(600ms); // one tick

    gtk_window_destroy(window);
    harness::pump_for(50ms);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(popover, nullptr);
    EXPECT_EQ(label, nullptr);
    // A tick that still ran would read freed memory (the sanitizer build reports it).
    state.set_volume(*api::VolumeInfo::from_value(wire::volume_info(10, false)));
    harness::pump_for(600ms);
}

TEST_F(BarWidgetsTest, SessionViewDrivesLabelTimeBannerAndCloseButton) {
    const Widgets& w = *w_;
    apply(wire::session_started("Chess", 90.7, true));
    ASSERT_TRUE(until([&] { return text_of(w.app_name) == "Chess"; }));
    EXPECT_TRUE(until([&] { return shown_whole(w.app_name); }));
    EXPECT_EQ(text_of(w.time_label), "01:30");
    EXPECT_EQ(icon_of(w.close_button), "window-close-symbolic");
    EXPECT_EQ(tooltip_of(w.close_button), "End session");
    EXPECT_FALSE(gtk_widget_get_visible(w.banner));

    // A warning without a message counts down from its own remaining time.
    apply(wire::warning_issued(90, "critical", std::nullopt));
    ASSERT_TRUE(until([&] { return gtk_widget_get_visible(w.banner); }));
    EXPECT_EQ(text_of(w.warning_text), "Only 90 seconds remaining!");
    EXPECT_TRUE(until([&] { return shown_whole(w.warning_text); }));
    EXPECT_EQ(text_of(w.time_label), "01:30");
    ASSERT_TRUE(until([&] { return text_of(w.warning_text) == "Only 89 seconds remaining!"; }));
    EXPECT_EQ(text_of(w.time_label), "01:29");
    std::vector<std::string> critical = {"warning-banner", "warning-critical"};
    EXPECT_EQ(classes(w.banner), critical);

    // Another severity replaces the class; a message replaces the countdown text.
    apply(wire::warning_issued(30, "info", std::string("Save your game")));
    ASSERT_TRUE(until([&] { return text_of(w.warning_text) == "Save your game"; }));
    EXPECT_EQ(classes(w.banner), (std::vector<std::string>{"warning-banner", "warning-info"}));
    EXPECT_EQ(text_of(w.time_label), "00:30");
    EXPECT_EQ(classes(w.time_label), (std::vector<std::string>{"time-display", "time-critical"}));

    // Expiring keeps the severity class and the last remaining time.
    apply(wire::session_expiring());
    ASSERT_TRUE(until([&] { return text_of(w.app_name) == "Session ending..."; }));
    EXPECT_EQ(text_of(w.warning_text), "Time expired");
    EXPECT_TRUE(gtk_widget_get_visible(w.banner));
    EXPECT_EQ(classes(w.banner), (std::vector<std::string>{"warning-banner", "warning-info"}));
    std::string last_time = text_of(w.time_label);
    EXPECT_TRUE(last_time == "00:30" || last_time == "00:29") << last_time;
    EXPECT_EQ(icon_of(w.close_button), "window-close-symbolic");

    apply(wire::session_ended());
    ASSERT_TRUE(until([&] { return text_of(w.app_name) == "No session"; }));
    EXPECT_EQ(text_of(w.time_label), "--:--");
    EXPECT_EQ(classes(w.time_label), std::vector<std::string>{"time-display"});
    EXPECT_FALSE(gtk_widget_get_visible(w.banner));
    EXPECT_EQ(icon_of(w.close_button), "system-log-out-symbolic");
    EXPECT_EQ(tooltip_of(w.close_button), "Log out");
}

TEST_F(BarWidgetsTest, SessionWithoutDeadlineAndPastDeadline) {
    const Widgets& w = *w_;
    apply(wire::session_started("Paint", std::nullopt, false));
    ASSERT_TRUE(until([&] { return text_of(w.app_name) == "Paint"; }));
    settle();
    EXPECT_EQ(text_of(w.time_label), "--:--");
    apply(wire::session_started("Late", -30, false));
    ASSERT_TRUE(until([&] { return text_of(w.app_name) == "Late"; }));
    EXPECT_EQ(text_of(w.time_label), "00:00");
}

TEST_F(BarWidgetsTest, ConnectivityAndSuspension) {
    const Widgets& w = *w_;
    apply(wire::state_changed(wire::snapshot(std::nullopt, {{"dns", true}, {"web", false}})));
    ASSERT_TRUE(until([&] { return gtk_widget_get_visible(w.network); }));
    EXPECT_EQ(icon_of(w.network_icon), "network-offline-symbolic");
    EXPECT_EQ(classes(w.network),
              (std::vector<std::string>{"network-indicator", "network-offline"}));
    EXPECT_EQ(tooltip_of(w.network), "Internet connectivity checks:\n\u2713 dns\n\u2717 web");

    apply(wire::internet_status_changed("web", true));
    ASSERT_TRUE(
        until([&] { return icon_of(w.network_icon) == "network-transmit-receive-symbolic"; }));
    EXPECT_EQ(classes(w.network),
              (std::vector<std::string>{"network-indicator", "network-online"}));
    EXPECT_EQ(tooltip_of(w.network), "Internet connectivity checks:\n\u2713 dns\n\u2713 web");

    apply(wire::system_suspending());
    ASSERT_TRUE(until([&] { return icon_of(w.network_icon) == "content-loading-symbolic"; }));
    EXPECT_EQ(classes(w.network), std::vector<std::string>{"network-indicator"});
    EXPECT_EQ(tooltip_of(w.network), "Checking connectivity\u2026");
    EXPECT_EQ(text_of(w.clock_label), "--:--");
    EXPECT_TRUE(gtk_widget_get_visible(w.battery_box));
    EXPECT_EQ(icon_of(w.battery_icon), "battery-missing-symbolic");
    EXPECT_EQ(text_of(w.battery_label), "--%");

    // A state without checks clears the suspension and hides the indicator again.
    apply(wire::state_changed(wire::snapshot()));
    ASSERT_TRUE(until([&] { return !gtk_widget_get_visible(w.network); }));
    EXPECT_NE(text_of(w.clock_label), "--:--");
}

TEST_F(BarWidgetsTest, VolumeFollowsTheDaemonExceptRightAfterTheUserMovedIt) {
    const Widgets& w = *w_;
    ASSERT_TRUE(until([&] { return !gtk_widget_get_sensitive(w.volume_slider); }));
    EXPECT_EQ(text_of(w.volume_label), "--%");

    struct Row {
        int percent;
        bool muted;
        const char* icon;
    };
    for (const Row& r : std::vector<Row>{{0, false, "audio-volume-muted-symbolic"},
                                         {32, false, "audio-volume-low-symbolic"},
                                         {33, false, "audio-volume-medium-symbolic"},
                                         {66, false, "audio-volume-high-symbolic"},
                                         {80, true, "audio-volume-muted-symbolic"}}) {
        apply(wire::volume_changed(r.percent, r.muted));
        std::string label = std::to_string(r.percent) + "%";
        ASSERT_TRUE(until([&] { return text_of(w.volume_label) == label; })) << label;
        EXPECT_EQ(icon_of(w.mute_button), r.icon) << label;
        EXPECT_EQ(gtk_range_get_value(GTK_RANGE(w.volume_slider)), r.percent);
        // A muted volume cannot be dragged.
        EXPECT_EQ(static_cast<bool>(gtk_widget_get_sensitive(w.volume_slider)), !r.muted);
    }

    // Restrictions from a full record: range, mute button.
    auto info = api::VolumeInfo::from_value(wire::volume_info(50, false, 10, 80, false, true));
    ASSERT_TRUE(info.has_value());
    state_.set_volume(*info);
    ASSERT_TRUE(until([&] { return text_of(w.volume_label) == "50%"; }));
    GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(w.volume_slider));
    EXPECT_EQ(gtk_adjustment_get_lower(adj), 10);
    EXPECT_EQ(gtk_adjustment_get_upper(adj), 80);
    EXPECT_FALSE(gtk_widget_get_sensitive(w.mute_button));
    EXPECT_TRUE(gtk_widget_get_sensitive(w.volume_slider));

    // The user's change request: the next tick keeps the slider where the user put it, the
    // one after shows the daemon's level again.
    settle();
    gboolean handled = FALSE;
    g_signal_emit_by_name(w.volume_slider, "change-value", GTK_SCROLL_JUMP, 37.0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(w.volume_slider)), 37);
    harness::pump_for(550ms);
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(w.volume_slider)), 37);
    ASSERT_TRUE(until([&] { return gtk_range_get_value(GTK_RANGE(w.volume_slider)) == 50; }));
}

TEST_F(BarWidgetsTest, BrightnessShownOnlyWhenAvailableAndToggleFollowsWithoutSending) {
    const Widgets& w = *w_;
    log::testing::Capture capture("error");
    auto unavailable =
        api::BrightnessInfo::from_value(wire::brightness_info(40, false, true, true));
    ASSERT_TRUE(unavailable.has_value());
    state_.set_brightness(*unavailable);
    settle();
    EXPECT_FALSE(gtk_widget_get_visible(w.brightness_box));

    auto info = api::BrightnessInfo::from_value(wire::brightness_info(40, true, true, true, 5, 90));
    ASSERT_TRUE(info.has_value());
    state_.set_brightness(*info);
    ASSERT_TRUE(until([&] { return gtk_widget_get_visible(w.brightness_box); }));
    EXPECT_EQ(text_of(w.brightness_label), "40%");
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(w.brightness_slider)), 40);
    GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(w.brightness_slider));
    EXPECT_EQ(gtk_adjustment_get_lower(adj), 5);
    EXPECT_EQ(gtk_adjustment_get_upper(adj), 90);
    EXPECT_TRUE(gtk_widget_get_sensitive(w.toggle));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.toggle)));

    apply(wire::brightness_changed(70, false));
    ASSERT_TRUE(until([&] { return text_of(w.brightness_label) == "70%"; }));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.toggle)));
    // The refresh changed the toggle; its handler must not have tried to send anything.
    settle();
    for (const auto& r : capture.records()) {
        EXPECT_EQ(r.message.find("auto brightness"), std::string::npos) << r.line;
    }
}

TEST_F(BarWidgetsTest, DisplayButtonFollowsTheMode) {
    const Widgets& w = *w_;
    apply(wire::display_mode_changed(wire::display_state("mirror", "eDP-1", "HDMI-A-1")));
    ASSERT_TRUE(until([&] { return gtk_widget_get_visible(w.display_button); }));
    EXPECT_EQ(tooltip_of(w.display_button), "Use external display only");
    apply(wire::display_mode_changed(wire::display_state("external_only", "eDP-1", "HDMI-A-1")));
    ASSERT_TRUE(
        until([&] { return tooltip_of(w.display_button) == "Mirror to external display"; }));
    apply(wire::display_mode_changed(wire::display_state("single_internal", "eDP-1", "HDMI-A-1")));
    ASSERT_TRUE(until([&] { return !gtk_widget_get_visible(w.display_button); }));
}

TEST_F(BarWidgetsTest, ScaleChangeRescalesEverythingOnceAndRebuildsThePrompt) {
    const Widgets& w = *w_;
    log::testing::Capture capture("info");
    // The prompt is open when the factor changes.
    apply(wire::session_started("Chess", 600, true));
    ASSERT_TRUE(until([&] { return text_of(w.app_name) == "Chess"; }));
    ASSERT_TRUE(open_prompt());
    EXPECT_EQ(keyboard_mode(), GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    GtkWidget* old_popover = prompt_popover();
    // The replaced prompt must be freed, not kept alive by its own handlers.
    gpointer old_popover_alive = old_popover;
    g_object_add_weak_pointer(G_OBJECT(old_popover), &old_popover_alive);
    apply(wire::hud_scale_changed(1.5));
    ASSERT_TRUE(until([&] { return gtk_box_get_spacing(GTK_BOX(w.root)) == 24; }));
    // Closed before it was replaced: the keyboard is given back.
    EXPECT_EQ(keyboard_mode(), GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);

    const std::vector<std::pair<GtkWidget*, int>> spacings = {
        {w.root, 24},          {w.left, 18},     {w.banner, 12},
        {w.right, 12},         {w.clock_box, 6}, {w.volume_box, 6},
        {w.brightness_box, 6}, {w.network, 6},   {w.battery_box, 6},
    };
    for (const auto& [box, spacing] : spacings) {
        EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(box)), spacing);
    }
    for (GtkWidget* image : w.icons()) {
        EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(image)), 30);
    }
    for (GtkWidget* slider : {w.volume_slider, w.brightness_slider}) {
        int width = 0;
        gtk_widget_get_size_request(slider, &width, nullptr);
        EXPECT_EQ(width, 150);
    }
    std::vector<std::string> scale_lines;
    for (const auto& r : capture.records()) {
        if (r.message.starts_with("Applying HUD scale")) {
            scale_lines.push_back(r.message);
        }
    }
    EXPECT_EQ(scale_lines, std::vector<std::string>{"Applying HUD scale factor=1.5 height=72"});

    // The replaced prompt is let go of by the next tick: the image and the one current prompt.
    EXPECT_TRUE(until([&] { return children(w.close_button).size() == 2u; }));
    const ConfirmPrompt& prompt = bar_->close_button().prompt();
    GtkWidget* popover = prompt.popover.get();
    EXPECT_NE(popover, old_popover);
    GtkWidget* content = gtk_popover_get_child(GTK_POPOVER(popover));
    EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(content)), 18);
    EXPECT_EQ(
        gtk_box_get_spacing(GTK_BOX(gtk_widget_get_parent(button_labelled(popover, "Cancel")))),
        12);
    EXPECT_EQ(text_of(prompt.message_label.get()), "End this activity?");

    harness::pump_for(50ms);
    EXPECT_EQ(old_popover_alive, nullptr) << "the replaced prompt was never freed";
    if (old_popover_alive != nullptr) {
        g_object_remove_weak_pointer(G_OBJECT(old_popover), &old_popover_alive);
    }

    // The same factor again changes nothing further.
    apply(wire::hud_scale_changed(1.5));
    settle();
    EXPECT_EQ(bar_->close_button().prompt().popover.get(), popover);
    EXPECT_EQ(scale_lines.size(), 1u);
    std::size_t applied = 0;
    for (const auto& r : capture.records()) {
        applied += r.message.starts_with("Applying HUD scale") ? 1 : 0;
    }
    EXPECT_EQ(applied, 1u);
}

TEST_F(BarWidgetsTest, CloseClickAsksAboutTheActivityAndAClickOutsideCloses) {
    const Widgets& w = *w_;
    log::testing::Capture capture("info");
    apply(wire::session_started("Chess", 600, true));
    ASSERT_TRUE(until([&] { return text_of(w.app_name) == "Chess"; }));
    // The bar is placed: its zone is reserved along the top of the output.
    auto zone = harness::wait_for_value<harness::Rect>(
        [] { return harness::workspace_rect(harness::default_output()); },
        harness::Rect{0, 48, 1280, 672});
    ASSERT_TRUE(zone && *zone == (harness::Rect{0, 48, 1280, 672}));
    EXPECT_EQ(keyboard_mode(), GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);

    const ConfirmPrompt& prompt = bar_->close_button().prompt();
    GtkWidget* popover = prompt.popover.get();
    GtkWidget* cancel = button_labelled(popover, "Cancel");
    GtkWidget* end_activity = button_labelled(popover, "End activity");
    ASSERT_TRUE(cancel != nullptr && end_activity != nullptr);
    // Which of the prompt's buttons took the click, so that a click that missed (and closed
    // the prompt as a click outside) does not pass for one.
    std::string clicked;
    for (GtkWidget* button : {cancel, end_activity}) {
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer out) {
                             *static_cast<std::string*>(out) = gtk_button_get_label(b);
                         }),
                         &clicked);
    }
    auto stop_requests = [&] {
        return std::ranges::count_if(
            capture.records(), [](const auto& r) { return r.message == "Requesting end session"; });
    };
    auto click = [](std::optional<Point> at) {
        return at.has_value() && harness::click(at->first, at->second).has_value();
    };

    // Every way of closing the prompt gives the keyboard back; only End activity asks for
    // the stop. The session's end comes last: after it the button logs out instead.
    struct Closing {
        const char* how;
        std::function<bool()> close;
        const char* button_clicked;
        long stop_requests;
    };
    const std::vector<Closing> closings = {
        // Autohide: a click elsewhere on the bar.
        {"click outside", [&] { return click(screen_centre(window_, w.app_name)); }, "", 0},
        {"Cancel", [&] { return click(prompt_centre(popover, cancel)); }, "Cancel", 0},
        {"End activity", [&] { return click(prompt_centre(popover, end_activity)); },
         "End activity", 1},
        // The next tick takes the prompt down.
        {"session ended",
         [&] {
             apply(wire::session_ended());
             return true;
         },
         "", 1},
    };
    for (const Closing& c : closings) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(open_prompt());
        EXPECT_EQ(text_of(prompt.message_label.get()), "End Chess? Unsaved progress may be lost.");
        EXPECT_EQ(keyboard_mode(), GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
        clicked.clear();
        ASSERT_TRUE(c.close());
        EXPECT_TRUE(until([&] { return !gtk_widget_get_visible(popover); }, 3000ms));
        EXPECT_EQ(keyboard_mode(), GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
        EXPECT_EQ(clicked, c.button_clicked);
        EXPECT_EQ(stop_requests(), c.stop_requests);
        // The filled-in text stays until the next click.
        EXPECT_EQ(text_of(prompt.message_label.get()), "End Chess? Unsaved progress may be lost.");
    }
    for (GtkWidget* button : {cancel, end_activity}) {
        g_signal_handlers_disconnect_by_data(button, &clicked);
    }
}

// Counts property notifications of every widget below `root` (the close button's prompt
// included).
class NotifyCounter {
public:
    // Notifications of `ignored` (the clock label, which may turn over a minute) do not count.
    NotifyCounter(GtkWidget* root, GtkWidget* ignored) : ignored_(ignored) { watch(root); }
    ~NotifyCounter() {
        for (auto [object, id] : handlers_) {
            g_signal_handler_disconnect(object, id);
        }
    }
    std::map<std::string, int> counts;

private:
    static void on_notify(GObject* object, GParamSpec* pspec, gpointer self) {
        auto* counter = static_cast<NotifyCounter*>(self);
        if (object == G_OBJECT(counter->ignored_)) {
            return;
        }
        counter->counts[std::string(G_OBJECT_TYPE_NAME(object)) + "." + pspec->name]++;
    }
    void watch(GtkWidget* widget) {
        handlers_.emplace_back(G_OBJECT(widget),
                               g_signal_connect(widget, "notify", G_CALLBACK(on_notify), this));
        for (GtkWidget* c : children(widget)) {
            watch(c);
        }
        if (GTK_IS_RANGE(widget)) {
            GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(widget));
            handlers_.emplace_back(G_OBJECT(adj),
                                   g_signal_connect(adj, "notify", G_CALLBACK(on_notify), this));
        }
    }
    GtkWidget* ignored_;
    std::vector<std::pair<GObject*, gulong>> handlers_;
};

TEST_F(BarWidgetsTest, UnchangedStateLeavesEveryWidgetUntouched) {
    const Widgets& w = *w_;
    apply(wire::state_changed(wire::snapshot(wire::session_info("Chess", std::nullopt, true),
                                             {{"dns", true}, {"web", false}})));
    auto volume = api::VolumeInfo::from_value(wire::volume_info(45, false, 0, 90));
    auto brightness = api::BrightnessInfo::from_value(wire::brightness_info(60, true, true, true));
    ASSERT_TRUE(volume && brightness);
    state_.set_volume(*volume);
    state_.set_brightness(*brightness);
    apply(wire::display_mode_changed(wire::display_state("mirror", "NOT-AN-OUTPUT", "HDMI-A-9")));
    ASSERT_TRUE(until([&] { return text_of(w.app_name) == "Chess"; }));
    settle();

    NotifyCounter counter(w.root, w.clock_label);
    harness::pump_for(1600ms); // three ticks
    for (const auto& [name, count] : counter.counts) {
        ADD_FAILURE() << name << " notified " << count << " times";
    }
}

// The build-time status queries: once the bar is built, each slider holds the level the daemon
// gave, and the daemon was asked for the volume first.
TEST(BarStatusQueriesTest, SlidersStartAtTheDaemonsLevels) {
    using quorvane::testing::Reply;
    quorvane::testing::FakeDaemon daemon;
    daemon.on("get_volume", Reply::ok(wire::volume_info(37, false)));
    daemon.on("get_brightness", Reply::ok(wire::brightness_info(64, true, true, false)));
    setenv("QUORVANE_SOCKET", daemon.path().c_str(), 1);

    SharedState state;
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    auto provider = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    Bar& bar = Bar::create(state, provider.get(), window, 48);
    gtk_window_set_child(window, bar.root());
    Widgets w(bar);
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(w.volume_slider)), 37);
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(w.brightness_slider)), 64);

    std::vector<std::string> methods;
    for (const auto& line : daemon.received()) {
        methods.push_back(line.method);
    }
    EXPECT_EQ(methods, (std::vector<std::string>{"get_volume", "get_brightness"}));

    gtk_window_destroy(window);
    harness::pump_for(50ms);
}

} // namespace
} // namespace quorvane::hud
