#include "quorvane/hud/bar/bar_frame.hpp"

#include <algorithm>

namespace {

struct QuorvaneBarFrame {
    GtkWidget parent_instance;
    GtkWindow* window;     // the window the frame is in, while rooted (not a reference)
    gulong height_handler; // its "notify::default-height" handler
};

struct QuorvaneBarFrameClass {
    GtkWidgetClass parent_class;
};

} // namespace

extern "C" {
G_DEFINE_TYPE(QuorvaneBarFrame, quorvane_bar_frame, GTK_TYPE_WIDGET)
}

namespace {

// The height the bar may paint: the default height of the window the frame is in, 0 when there
// is none.
int allowed_height(GtkWidget* frame) {
    GtkRoot* root = gtk_widget_get_root(frame);
    if (root == nullptr || !GTK_IS_WINDOW(root)) {
        return 0;
    }
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(GTK_WINDOW(root), &width, &height);
    return std::max(height, 0);
}

// The row's minimum width; its height does not change it.
int child_min_width(GtkWidget* child) {
    int minimum = 0;
    int natural = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
    return minimum;
}

void bar_frame_measure(GtkWidget* widget, GtkOrientation orientation, int for_size, int* minimum,
                       int* natural, int* minimum_baseline, int* natural_baseline) {
    *minimum = 0;
    *natural = 0;
    *minimum_baseline = -1;
    *natural_baseline = -1;
    GtkWidget* child = gtk_widget_get_first_child(widget);
    if (child == nullptr || !gtk_widget_should_layout(child)) {
        return;
    }
    if (orientation == GTK_ORIENTATION_HORIZONTAL) {
        // The width is the output's (the bar is stretched between two edges): a row wider than
        // that is clipped instead of making the surface wider than the output.
        int child_min = 0;
        gtk_widget_measure(child, orientation, -1, &child_min, natural, nullptr, nullptr);
        return;
    }
    int width = for_size < 0 ? -1 : std::max(for_size, child_min_width(child));
    gtk_widget_measure(child, orientation, width, minimum, natural, nullptr, nullptr);
    if (int allowed = allowed_height(widget); allowed > 0) {
        *minimum = std::min(*minimum, allowed);
        *natural = std::min(*natural, allowed);
    }
}

void bar_frame_size_allocate(GtkWidget* widget, int width, int height, int baseline) {
    GtkWidget* child = gtk_widget_get_first_child(widget);
    if (child == nullptr || !gtk_widget_should_layout(child)) {
        return;
    }
    const int child_width = std::max(width, child_min_width(child));
    int child_min = 0;
    int child_nat = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, child_width, &child_min, &child_nat,
                       nullptr, nullptr);
    const int child_height = std::max(height, child_min);
    if (child_width == width && child_height == height) {
        GtkAllocation all{0, 0, width, height};
        gtk_widget_size_allocate(child, &all, baseline);
        return;
    }
    // Too tall: centred, the overflow at both edges clipped (the row's own padding first). Too
    // wide: the end of the row stays in view, with the controls and the button that ends the
    // session, and the start is clipped.
    float x = 0.f;
    if (child_width > width && gtk_widget_get_direction(widget) != GTK_TEXT_DIR_RTL) {
        x = static_cast<float>(width - child_width);
    }
    const float y = static_cast<float>((height - child_height) / 2);
    graphene_point_t offset = GRAPHENE_POINT_INIT(x, y);
    gtk_widget_allocate(child, child_width, child_height, -1,
                        gsk_transform_translate(nullptr, &offset));
}

// A new default height changes what the frame may ask for; the toolkit would otherwise keep the
// frame's measurement from before.
void on_default_height(GObject*, GParamSpec*, gpointer frame) {
    gtk_widget_queue_resize(GTK_WIDGET(frame));
}

void bar_frame_root(GtkWidget* widget) {
    GTK_WIDGET_CLASS(quorvane_bar_frame_parent_class)->root(widget);
    auto* frame = reinterpret_cast<QuorvaneBarFrame*>(widget);
    GtkRoot* root = gtk_widget_get_root(widget);
    if (GTK_IS_WINDOW(root)) {
        frame->window = GTK_WINDOW(root);
        frame->height_handler =
            g_signal_connect(root, "notify::default-height", G_CALLBACK(on_default_height), widget);
    }
}

void bar_frame_unroot(GtkWidget* widget) {
    auto* frame = reinterpret_cast<QuorvaneBarFrame*>(widget);
    if (frame->window != nullptr) {
        g_signal_handler_disconnect(frame->window, frame->height_handler);
        frame->window = nullptr;
        frame->height_handler = 0;
    }
    GTK_WIDGET_CLASS(quorvane_bar_frame_parent_class)->unroot(widget);
}

void bar_frame_dispose(GObject* object) {
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(object))) {
        gtk_widget_unparent(child);
    }
    G_OBJECT_CLASS(quorvane_bar_frame_parent_class)->dispose(object);
}

} // namespace

static void quorvane_bar_frame_class_init(QuorvaneBarFrameClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = bar_frame_dispose;
    GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->measure = bar_frame_measure;
    widget_class->size_allocate = bar_frame_size_allocate;
    widget_class->root = bar_frame_root;
    widget_class->unroot = bar_frame_unroot;
}

static void quorvane_bar_frame_init(QuorvaneBarFrame* frame) {
    frame->window = nullptr;
    frame->height_handler = 0;
    gtk_widget_set_overflow(GTK_WIDGET(frame), GTK_OVERFLOW_HIDDEN);
}

namespace quorvane::hud {

GtkWidget* bar_frame_new(GtkWidget* child) {
    GtkWidget* frame = GTK_WIDGET(g_object_new(quorvane_bar_frame_get_type(), nullptr));
    gtk_widget_set_parent(child, frame);
    return frame;
}

} // namespace quorvane::hud
