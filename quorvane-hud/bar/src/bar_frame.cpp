#include "quorvane/hud/bar/bar_frame.hpp"

#include <algorithm>
#include <cmath>

namespace {

struct QuorvaneBarFrame {
    GtkWidget parent_instance;
    GtkWindow* window;     // the window the frame is in, while rooted (not a reference)
    gulong height_handler; // its "notify::default-height" handler
    // A row wider than the frame: how much of the frame shows the row's start (0: none), and
    // how far that picture lies from the row as allocated.
    int start_width;
    float start_shift;
    GtkWidget* start_cover; // child over that picture: the pointer never reaches the row there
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

// How much of a row wider than the frame stays at the frame's start: the row's own padding,
// its first item (the session's label and remaining time) and the spacing after it.
int row_start_width(GtkWidget* row, bool rtl) {
    GtkWidget* first = gtk_widget_get_first_child(row);
    graphene_rect_t bounds;
    if (first == nullptr || !gtk_widget_compute_bounds(first, row, &bounds)) {
        return 0;
    }
    const int spacing = GTK_IS_BOX(row) ? gtk_box_get_spacing(GTK_BOX(row)) : 0;
    const float edge = rtl ? static_cast<float>(gtk_widget_get_width(row)) - bounds.origin.x
                           : bounds.origin.x + bounds.size.width;
    return std::max(0, static_cast<int>(std::ceil(edge)) + spacing);
}

void allocate_start_cover(QuorvaneBarFrame* frame, int x, int width, int height) {
    if (frame->start_cover != nullptr) {
        GtkAllocation cover{x, 0, width, height};
        gtk_widget_size_allocate(frame->start_cover, &cover, -1);
    }
}

void bar_frame_size_allocate(GtkWidget* widget, int width, int height, int baseline) {
    auto* frame = reinterpret_cast<QuorvaneBarFrame*>(widget);
    frame->start_width = 0;
    frame->start_shift = 0.f;
    GtkWidget* child = gtk_widget_get_first_child(widget);
    if (child == nullptr || !gtk_widget_should_layout(child)) {
        allocate_start_cover(frame, 0, 0, height);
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
        allocate_start_cover(frame, 0, 0, height);
        return;
    }
    // Too tall: centred, the overflow at both edges clipped (the row's own padding first). Too
    // wide: the row is allocated with its end in view, with the controls and the button that
    // ends the session; its start (the first item) is drawn again over the frame's start.
    const bool rtl = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL;
    float x = 0.f;
    if (child_width > width && !rtl) {
        x = static_cast<float>(width - child_width);
    }
    const float y = static_cast<float>((height - child_height) / 2);
    graphene_point_t offset = GRAPHENE_POINT_INIT(x, y);
    gtk_widget_allocate(child, child_width, child_height, -1,
                        gsk_transform_translate(nullptr, &offset));
    if (child_width > width) {
        frame->start_width = std::min(row_start_width(child, rtl), width);
        frame->start_shift = static_cast<float>(rtl ? width - child_width : child_width - width);
    }
    allocate_start_cover(frame, rtl ? width - frame->start_width : 0, frame->start_width, height);
}

// A row wider than the frame is shown in two parts: the row's start as wide as
// `start_width`, and the row as allocated (its end) beside it; the overflow between them is cut.
void bar_frame_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    GtkWidget* child = gtk_widget_get_first_child(widget);
    if (child == nullptr) {
        return;
    }
    auto* frame = reinterpret_cast<QuorvaneBarFrame*>(widget);
    if (frame->start_width <= 0) {
        gtk_widget_snapshot_child(widget, child, snapshot);
        return;
    }
    const auto width = static_cast<float>(gtk_widget_get_width(widget));
    const auto height = static_cast<float>(gtk_widget_get_height(widget));
    const auto start = static_cast<float>(frame->start_width);
    const bool rtl = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL;
    graphene_rect_t end_part = rtl ? GRAPHENE_RECT_INIT(0.f, 0.f, width - start, height)
                                   : GRAPHENE_RECT_INIT(start, 0.f, width - start, height);
    graphene_rect_t start_part = rtl ? GRAPHENE_RECT_INIT(width - start, 0.f, start, height)
                                     : GRAPHENE_RECT_INIT(0.f, 0.f, start, height);
    gtk_snapshot_push_clip(snapshot, &end_part);
    gtk_widget_snapshot_child(widget, child, snapshot);
    gtk_snapshot_pop(snapshot);
    gtk_snapshot_push_clip(snapshot, &start_part);
    gtk_snapshot_save(snapshot);
    graphene_point_t shift = GRAPHENE_POINT_INIT(frame->start_shift, 0.f);
    gtk_snapshot_translate(snapshot, &shift);
    gtk_widget_snapshot_child(widget, child, snapshot);
    gtk_snapshot_restore(snapshot);
    gtk_snapshot_pop(snapshot);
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
    reinterpret_cast<QuorvaneBarFrame*>(object)->start_cover = nullptr;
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
    widget_class->snapshot = bar_frame_snapshot;
    widget_class->root = bar_frame_root;
    widget_class->unroot = bar_frame_unroot;
}

static void quorvane_bar_frame_init(QuorvaneBarFrame* frame) {
    frame->window = nullptr;
    frame->height_handler = 0;
    frame->start_width = 0;
    frame->start_shift = 0.f;
    frame->start_cover = nullptr;
    gtk_widget_set_overflow(GTK_WIDGET(frame), GTK_OVERFLOW_HIDDEN);
}

namespace quorvane::hud {

GtkWidget* bar_frame_new(GtkWidget* child) {
    GtkWidget* frame = GTK_WIDGET(g_object_new(quorvane_bar_frame_get_type(), nullptr));
    gtk_widget_set_parent(child, frame);
    // An empty box, never drawn, over the picture of the row's start: a click there must not
    // reach the part of the row that lies under it as allocated.
    GtkWidget* cover = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_parent(cover, frame);
    reinterpret_cast<QuorvaneBarFrame*>(frame)->start_cover = cover;
    return frame;
}

} // namespace quorvane::hud
