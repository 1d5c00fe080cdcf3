#include "quorvane/hud/bar/bar_frame.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

struct QuorvaneBarFrame {
    GtkWidget parent_instance;
    GtkWindow* window;     // the window the frame is in, while rooted (not a reference)
    gulong height_handler; // its "notify::default-height" handler
    GtkWidget* item_group; // the row's child whose own children are items (not a reference)
    // A row wider than the frame, along it from the frame's start edge: how much shows the
    // row's start again (0: none), where the row as allocated shows again (0: the row is not
    // cut), and how far the picture of the start lies from the row as allocated.
    int start_width;
    int end_start;
    float start_shift;
    GtkWidget* start_cover; // child over the start and the background: the pointer never reaches
                            // the row there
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

// A stretch along the row, measured from the frame's start edge: its left edge, or its right
// edge right to left.
struct Span {
    float begin = 0.f;
    float end = 0.f;
};

// Where `widget` lies along a frame `width` wide; none while it has no bounds there.
std::optional<Span> span_along(GtkWidget* widget, GtkWidget* frame, int width, bool rtl) {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget, frame, &bounds)) {
        return std::nullopt;
    }
    if (!rtl) {
        return Span{bounds.origin.x, bounds.origin.x + bounds.size.width};
    }
    const auto right = static_cast<float>(width) - bounds.origin.x;
    return Span{right - bounds.size.width, right};
}

// The part of the frame that lies along [begin, end).
graphene_rect_t frame_part(float begin, float end, GtkWidget* frame, bool rtl) {
    const auto width = static_cast<float>(gtk_widget_get_width(frame));
    const auto height = static_cast<float>(gtk_widget_get_height(frame));
    const float x = rtl ? width - end : begin;
    return GRAPHENE_RECT_INIT(x, 0.f, end - begin, height);
}

// The items that may be cut, in the row's order: the row's children after its first, with the
// item group's own children in the group's place. Hidden ones take no room and are left out.
std::vector<GtkWidget*> cut_candidates(GtkWidget* row, GtkWidget* item_group) {
    std::vector<GtkWidget*> items;
    GtkWidget* first = gtk_widget_get_first_child(row);
    for (GtkWidget* c = first != nullptr ? gtk_widget_get_next_sibling(first) : nullptr;
         c != nullptr; c = gtk_widget_get_next_sibling(c)) {
        if (!gtk_widget_should_layout(c)) {
            continue;
        }
        if (c != item_group) {
            items.push_back(c);
            continue;
        }
        for (GtkWidget* g = gtk_widget_get_first_child(c); g != nullptr;
             g = gtk_widget_get_next_sibling(g)) {
            if (gtk_widget_should_layout(g)) {
                items.push_back(g);
            }
        }
    }
    return items;
}

struct Cut {
    int start_width = 0; // the row's start, drawn again over the frame's start
    int end_start = 0;   // where the row as allocated shows again, at an item's start edge
};

// The seam of a row whose end is in view: the start keeps `start_length`, the end begins with
// the first item that lies wholly past that, and what lies between is left to the background.
// When not even the last item (the button that ends the session) clears the start, the start
// gives way to it.
Cut choose_cut(int start_length, const std::vector<Span>& items, int width) {
    const int start = std::clamp(start_length, 0, width);
    const auto begin_of = [width](const Span& s) {
        return std::clamp(static_cast<int>(std::floor(s.begin)), 0, width);
    };
    if (items.empty()) {
        return {start, start};
    }
    const auto kept = std::ranges::find_if(items, [&](const Span& s) { return s.begin >= start; });
    if (kept == items.end()) {
        const int last = begin_of(items.back());
        return {std::min(start, last), last};
    }
    return {start, std::max(begin_of(*kept), start)};
}

// The seam of `row`, allocated with its end in view in a frame `width` wide. The start is
// measured from the row's own edge, so it holds the row's padding, its first item and the
// spacing after that item.
Cut cut_row(GtkWidget* frame, GtkWidget* row, GtkWidget* item_group, int width, bool rtl) {
    GtkWidget* first = gtk_widget_get_first_child(row);
    const auto row_span = span_along(row, frame, width, rtl);
    const auto first_span = first != nullptr && gtk_widget_should_layout(first)
                                ? span_along(first, frame, width, rtl)
                                : std::nullopt;
    if (!row_span || !first_span) {
        return {};
    }
    const int spacing = GTK_IS_BOX(row) ? gtk_box_get_spacing(GTK_BOX(row)) : 0;
    const int start_length =
        static_cast<int>(std::ceil(first_span->end - row_span->begin)) + spacing;
    std::vector<Span> items;
    for (GtkWidget* item : cut_candidates(row, item_group)) {
        if (auto span = span_along(item, frame, width, rtl)) {
            items.push_back(*span);
        }
    }
    return choose_cut(start_length, items, width);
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
    frame->end_start = 0;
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
        const Cut cut = cut_row(widget, child, frame->item_group, width, rtl);
        frame->start_width = cut.start_width;
        frame->end_start = cut.end_start;
        frame->start_shift = static_cast<float>(rtl ? width - child_width : child_width - width);
    }
    // The cover lies over the start and the background after it.
    allocate_start_cover(frame, rtl ? width - frame->end_start : 0, frame->end_start, height);
}

// The row's own background, painted as the row paints it over its whole box as allocated.
void snapshot_row_background(GtkWidget* frame, GtkWidget* row, GtkSnapshot* snapshot) {
    graphene_rect_t box;
    if (!gtk_widget_compute_bounds(row, frame, &box)) {
        return;
    }
    // Later GTK versions deprecate both without another way to paint a widget's background
    // outside its own drawing.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_snapshot_render_background(snapshot, gtk_widget_get_style_context(row), box.origin.x,
                                   box.origin.y, box.size.width, box.size.height);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// A row wider than the frame is shown in three parts along it: the row's start as wide as
// `start_width`, the row's background up to `end_start`, and the row as allocated (its end)
// from there on. Nothing of the items that lie under the first two parts is drawn.
void bar_frame_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    GtkWidget* child = gtk_widget_get_first_child(widget);
    if (child == nullptr) {
        return;
    }
    auto* frame = reinterpret_cast<QuorvaneBarFrame*>(widget);
    if (frame->end_start <= 0) {
        gtk_widget_snapshot_child(widget, child, snapshot);
        return;
    }
    const bool rtl = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL;
    const auto width = static_cast<float>(gtk_widget_get_width(widget));
    const auto start = static_cast<float>(frame->start_width);
    const auto end_start = static_cast<float>(frame->end_start);

    graphene_rect_t end_part = frame_part(end_start, width, widget, rtl);
    gtk_snapshot_push_clip(snapshot, &end_part);
    gtk_widget_snapshot_child(widget, child, snapshot);
    gtk_snapshot_pop(snapshot);

    if (end_start > start) {
        graphene_rect_t gap = frame_part(start, end_start, widget, rtl);
        gtk_snapshot_push_clip(snapshot, &gap);
        snapshot_row_background(widget, child, snapshot);
        gtk_snapshot_pop(snapshot);
    }

    if (start > 0.f) {
        graphene_rect_t start_part = frame_part(0.f, start, widget, rtl);
        gtk_snapshot_push_clip(snapshot, &start_part);
        gtk_snapshot_save(snapshot);
        graphene_point_t shift = GRAPHENE_POINT_INIT(frame->start_shift, 0.f);
        gtk_snapshot_translate(snapshot, &shift);
        gtk_widget_snapshot_child(widget, child, snapshot);
        gtk_snapshot_restore(snapshot);
        gtk_snapshot_pop(snapshot);
    }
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
    reinterpret_cast<QuorvaneBarFrame*>(object)->item_group = nullptr;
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
    frame->item_group = nullptr;
    frame->start_width = 0;
    frame->end_start = 0;
    frame->start_shift = 0.f;
    frame->start_cover = nullptr;
    gtk_widget_set_overflow(GTK_WIDGET(frame), GTK_OVERFLOW_HIDDEN);
}

namespace quorvane::hud {

GtkWidget* bar_frame_new(GtkWidget* row, GtkWidget* item_group) {
    GtkWidget* frame = GTK_WIDGET(g_object_new(quorvane_bar_frame_get_type(), nullptr));
    gtk_widget_set_parent(row, frame);
    reinterpret_cast<QuorvaneBarFrame*>(frame)->item_group = item_group;
    // An empty box, never drawn, over the picture of the row's start and the background after
    // it: a click there must not reach the part of the row that lies under them as allocated.
    GtkWidget* cover = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_parent(cover, frame);
    reinterpret_cast<QuorvaneBarFrame*>(frame)->start_cover = cover;
    return frame;
}

BarFrameCut bar_frame_cut(GtkWidget* frame) {
    if (!G_TYPE_CHECK_INSTANCE_TYPE(frame, quorvane_bar_frame_get_type())) {
        return {};
    }
    const auto* f = reinterpret_cast<const QuorvaneBarFrame*>(frame);
    return {.start_width = f->start_width, .end_start = f->end_start};
}

} // namespace quorvane::hud
