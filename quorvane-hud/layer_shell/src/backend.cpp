// Our own layer-shell backend: makes a GTK 4 window a zwlr_layer_shell_v1 layer surface.
//
// How it works
// ------------
// GTK 4.8 has no hook for giving a window another role than xdg_toplevel, so the backend sits
// between GTK and libwayland-client instead. hooks.cpp defines libwayland's request functions
// (wl_proxy_marshal_flags, wl_proxy_marshal_array_flags, wl_proxy_destroy) in the executable,
// exported to the dynamic symbol table, so GTK's calls land here first; the real functions are
// found with dlsym(RTLD_NEXT, ...). Until the first window is initialised for the layer shell
// the hooks only forward.
//
// For a window initialised here, when GTK maps it:
//  * xdg_wm_base.get_xdg_surface on the window's wl_surface and xdg_surface.get_toplevel are
//    answered with client-side stand-ins (memory laid out like a wl_proxy, see
//    proxy_layout.hpp), never sent. At get_toplevel the real zwlr_layer_surface_v1 is created
//    instead (layer, namespace, output).
//  * Before each commit of that wl_surface whose layer state changed (always the first one), the
//    size, anchors, exclusive zone, margins, keyboard interactivity and layer are sent.
//  * Each layer-surface configure is handed to GTK as the xdg_toplevel.configure +
//    xdg_surface.configure it waits for (by calling GTK's listeners on the stand-ins), and GTK's
//    xdg_surface.ack_configure of that serial goes out as the layer surface's ack_configure.
//  * Requests on stand-ins are dropped, except those above; destroying the toplevel stand-in
//    destroys the layer surface (GTK does so when the window is hidden).
//  * A stand-in never reaches the compositor: as an argument of a real request it becomes NULL
//    where the protocol allows it, otherwise the request is dropped. xdg_surface.get_popup with
//    a stand-in parent (a popover of the bar) goes out without a parent and is followed by
//    zwlr_layer_surface_v1.get_popup.
//  * Setters called while the window is mapped send their change with one commit of our own;
//    a new output or namespace unmaps and maps the window again. The compositor's `closed` is
//    not passed on as xdg_toplevel.close (which would end the bar): the window is mapped again.
// Off Wayland, on a compositor without zwlr_layer_shell_v1, or when the private proxy layout
// does not match libwayland's public accessors, windows stay ordinary windows and one WARN line
// per window says why.
//
// Threads: everything that touches GTK or a window's state runs on GTK's thread (GTK makes
// its Wayland requests there). Requests from other threads only pass through; the lookups they
// share with GTK's thread are behind `Backend::mutex`.
#include "hooks.hpp"
#include "protocol_glue.h"
#include "proxy_layout.hpp"
#include "quorvane/hud/layer_shell.hpp"
#include "xdg-shell-client-protocol.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gdk/wayland/gdkwayland.h>
#include <mutex>
#include <optional>
#include <spdlog/spdlog.h>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quorvane::hud::layer_shell {

namespace {

constexpr const char* kWindowKey = "quorvane-layer-shell-window";
constexpr std::uint32_t kMaxLayerShellVersion = 4;

// The wlr layer-shell protocol's values.
constexpr std::uint32_t kAnchorTop = 1;
constexpr std::uint32_t kAnchorBottom = 2;
constexpr std::uint32_t kAnchorLeft = 4;
constexpr std::uint32_t kAnchorRight = 8;
constexpr std::uint32_t kKeyboardOnDemandSince = 4;
constexpr std::uint32_t kSetLayerSince = 2;

void log_warn(const std::string& message) {
    spdlog::warn("{}", message);
}

struct LayerWindow {
    GtkWindow* window = nullptr; // the record lives as the window's object data
    bool fallback = false;       // an ordinary window: setters only record
    GtkLayerShellLayer layer = GTK_LAYER_SHELL_LAYER_TOP;
    std::string name_space = "gtk4-layer-shell";
    std::array<bool, GTK_LAYER_SHELL_EDGE_ENTRY_NUMBER> anchors{};
    std::array<int, GTK_LAYER_SHELL_EDGE_ENTRY_NUMBER> margins{};
    int exclusive_zone = 0;
    GtkLayerShellKeyboardMode keyboard_mode = GTK_LAYER_SHELL_KEYBOARD_MODE_NONE;
    GdkMonitor* monitor = nullptr; // owned reference

    // While mapped.
    wl_surface* surface = nullptr;
    wl_proxy* xdg_surface = nullptr; // stand-in
    wl_proxy* toplevel = nullptr;    // stand-in
    wl_proxy* layer_surface = nullptr;
    bool dirty = true;
    int min_width = 0;
    int min_height = 0;
    bool remap_pending = false;

    bool mapped() const { return layer_surface != nullptr; }
};

enum class StandInKind { XdgSurface, Toplevel, Other };

struct StandIn {
    StandInKind kind = StandInKind::Other;
    LayerWindow* window = nullptr;
};

struct Backend {
    enum class State { Unchecked, Active, Unavailable };
    State state = State::Unchecked;
    std::string unavailable_reason;
    std::thread::id gtk_thread;
    wl_display* display = nullptr;
    wl_event_queue* default_queue = nullptr;
    wl_proxy* layer_shell = nullptr;
    std::uint32_t layer_shell_version = 0;

    std::mutex mutex; // guards the two containers below
    std::unordered_map<wl_proxy*, StandIn> stand_ins;
    std::vector<LayerWindow*> windows;

    std::optional<StandIn> find_stand_in(const void* proxy) {
        if (proxy == nullptr) {
            return std::nullopt;
        }
        std::lock_guard lock(mutex);
        auto it = stand_ins.find(static_cast<wl_proxy*>(const_cast<void*>(proxy)));
        if (it == stand_ins.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    bool has_stand_ins() {
        std::lock_guard lock(mutex);
        return !stand_ins.empty();
    }

    LayerWindow* window_for_surface(const void* surface) {
        std::lock_guard lock(mutex);
        for (LayerWindow* w : windows) {
            if (w->surface == surface && surface != nullptr) {
                return w;
            }
        }
        return nullptr;
    }

    wl_proxy* make_stand_in(StandInKind kind, LayerWindow* window, const wl_interface* interface,
                            std::uint32_t version) {
        wl_proxy* proxy = allocate_stand_in(interface, version, display, default_queue);
        if (proxy != nullptr) {
            std::lock_guard lock(mutex);
            stand_ins.emplace(proxy, StandIn{kind, window});
        }
        return proxy;
    }

    void drop_stand_in(wl_proxy* proxy) {
        {
            std::lock_guard lock(mutex);
            stand_ins.erase(proxy);
        }
        free_stand_in(proxy);
    }
};

Backend& backend() {
    static Backend instance;
    return instance;
}

// ---- Discovery and start-up check ---------------------------------------------------------

struct Discovery {
    std::uint32_t name = 0;
    std::uint32_t version = 0;
};

void registry_global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    if (std::strcmp(interface, quorvane_layer_shell_interface_name) == 0) {
        auto* found = static_cast<Discovery*>(data);
        found->name = name;
        found->version = version;
    }
}
void registry_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry_listener = {registry_global, registry_global_remove};

// Finds and binds zwlr_layer_shell_v1, after checking the proxy layout. Runs once.
void start_backend(Backend& b) {
    b.state = Backend::State::Unavailable;
    b.gtk_thread = std::this_thread::get_id();
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (gdk_display == nullptr || !GDK_IS_WAYLAND_DISPLAY(gdk_display)) {
        b.unavailable_reason = "the display is not a Wayland display";
        return;
    }
    b.display = gdk_wayland_display_get_wl_display(gdk_display);
    wl_event_queue* queue = wl_display_create_queue(b.display);
    if (auto layout = check_proxy_layout(b.display, queue); !layout) {
        wl_event_queue_destroy(queue);
        b.unavailable_reason =
            "libwayland-client's proxy layout is not the expected one (" + layout.error() + ")";
        return;
    }
    b.default_queue = mirror(reinterpret_cast<wl_proxy*>(b.display))->queue;

    // Our own registry on a private queue, so that the round trip dispatches nothing of GTK's.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(b.display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    Discovery found;
    wl_registry_add_listener(registry, &registry_listener, &found);
    wl_display_roundtrip_queue(b.display, queue);
    if (found.name != 0) {
        b.layer_shell_version = std::min(found.version, kMaxLayerShellVersion);
        b.layer_shell = quorvane_layer_shell_bind(registry, found.name, b.layer_shell_version);
        wl_proxy_set_queue(b.layer_shell, nullptr); // GTK dispatches the default queue
    }
    wl_registry_destroy(registry);
    wl_event_queue_destroy(queue);
    if (b.layer_shell == nullptr) {
        b.unavailable_reason = "the compositor does not offer zwlr_layer_shell_v1";
        return;
    }
    activate_hooks();
    b.state = Backend::State::Active;
}

// ---- Layer surface ------------------------------------------------------------------------

LayerWindow* record_of(GtkWindow* window) {
    if (window == nullptr) {
        return nullptr;
    }
    return static_cast<LayerWindow*>(g_object_get_data(G_OBJECT(window), kWindowKey));
}

bool anchored(const LayerWindow& w, GtkLayerShellEdge edge) {
    return w.anchors[edge];
}

std::uint32_t keyboard_value(const LayerWindow& w) {
    if (w.keyboard_mode == GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND &&
        backend().layer_shell_version < kKeyboardOnDemandSince) {
        return 1; // older compositors know only none and exclusive
    }
    return static_cast<std::uint32_t>(w.keyboard_mode);
}

// Sends every layer-surface setting; the caller commits.
void send_state(LayerWindow& w) {
    int default_width = 0;
    int default_height = 0;
    gtk_window_get_default_size(w.window, &default_width, &default_height);
    // A dimension stretched between two anchors is 0, the compositor fills it in; otherwise the
    // window's default size, at least the minimum GTK asked for, and never 0 (a protocol error).
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!(anchored(w, GTK_LAYER_SHELL_EDGE_LEFT) && anchored(w, GTK_LAYER_SHELL_EDGE_RIGHT))) {
        width = static_cast<std::uint32_t>(std::max({default_width, w.min_width, 1}));
    }
    if (!(anchored(w, GTK_LAYER_SHELL_EDGE_TOP) && anchored(w, GTK_LAYER_SHELL_EDGE_BOTTOM))) {
        height = static_cast<std::uint32_t>(std::max({default_height, w.min_height, 1}));
    }
    std::uint32_t anchor = 0;
    anchor |= anchored(w, GTK_LAYER_SHELL_EDGE_TOP) ? kAnchorTop : 0;
    anchor |= anchored(w, GTK_LAYER_SHELL_EDGE_BOTTOM) ? kAnchorBottom : 0;
    anchor |= anchored(w, GTK_LAYER_SHELL_EDGE_LEFT) ? kAnchorLeft : 0;
    anchor |= anchored(w, GTK_LAYER_SHELL_EDGE_RIGHT) ? kAnchorRight : 0;

    quorvane_layer_surface_set_size(w.layer_surface, width, height);
    quorvane_layer_surface_set_anchor(w.layer_surface, anchor);
    quorvane_layer_surface_set_exclusive_zone(w.layer_surface, w.exclusive_zone);
    quorvane_layer_surface_set_margin(
        w.layer_surface, w.margins[GTK_LAYER_SHELL_EDGE_TOP], w.margins[GTK_LAYER_SHELL_EDGE_RIGHT],
        w.margins[GTK_LAYER_SHELL_EDGE_BOTTOM], w.margins[GTK_LAYER_SHELL_EDGE_LEFT]);
    quorvane_layer_surface_set_keyboard_interactivity(w.layer_surface, keyboard_value(w));
    if (backend().layer_shell_version >= kSetLayerSince) {
        quorvane_layer_surface_set_layer(w.layer_surface, static_cast<std::uint32_t>(w.layer));
    }
    w.dirty = false;
}

void on_layer_configure(void* data, void*, std::uint32_t serial, std::uint32_t width,
                        std::uint32_t height) {
    auto* w = static_cast<LayerWindow*>(data);
    if (w->toplevel != nullptr) {
        ProxyMirror* top = mirror(w->toplevel);
        if (const auto* listener = static_cast<const xdg_toplevel_listener*>(top->implementation);
            listener != nullptr && listener->configure != nullptr) {
            wl_array states;
            wl_array_init(&states);
            listener->configure(top->user_data, reinterpret_cast<xdg_toplevel*>(w->toplevel),
                                static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                &states);
            wl_array_release(&states);
        }
    }
    if (w->xdg_surface != nullptr) {
        ProxyMirror* surf = mirror(w->xdg_surface);
        if (const auto* listener = static_cast<const xdg_surface_listener*>(surf->implementation);
            listener != nullptr && listener->configure != nullptr) {
            listener->configure(surf->user_data, reinterpret_cast<xdg_surface*>(w->xdg_surface),
                                serial);
        }
    }
}

void remap(LayerWindow& w);

void on_layer_closed(void* data, void*) {
    // The compositor no longer shows the surface (its output went away, for one). The bar must
    // not end over this: unmap and map again, letting the compositor pick an output when ours
    // is gone. Done from an idle callback, outside the event dispatch.
    auto* w = static_cast<LayerWindow*>(data);
    if (w->remap_pending) {
        return;
    }
    w->remap_pending = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer window) -> gboolean {
            LayerWindow* rec = record_of(GTK_WINDOW(window));
            if (rec != nullptr) {
                rec->remap_pending = false;
                if (rec->monitor != nullptr && !gdk_monitor_is_valid(rec->monitor)) {
                    g_clear_object(&rec->monitor);
                }
                if (gtk_widget_get_visible(GTK_WIDGET(window))) {
                    remap(*rec);
                }
            }
            return G_SOURCE_REMOVE;
        },
        g_object_ref(w->window), g_object_unref);
}

struct LayerSurfaceListener {
    void (*configure)(void*, void*, std::uint32_t, std::uint32_t, std::uint32_t);
    void (*closed)(void*, void*);
};
const LayerSurfaceListener layer_surface_listener = {on_layer_configure, on_layer_closed};

void create_layer_surface(LayerWindow& w) {
    Backend& b = backend();
    wl_output* output = nullptr;
    if (w.monitor != nullptr && gdk_monitor_is_valid(w.monitor)) {
        output = gdk_wayland_monitor_get_wl_output(w.monitor);
    }
    w.layer_surface = quorvane_layer_shell_get_layer_surface(b.layer_shell, w.surface, output,
                                                             static_cast<std::uint32_t>(w.layer),
                                                             w.name_space.c_str());
    wl_proxy_add_listener(w.layer_surface,
                          reinterpret_cast<void (**)(void)>(
                              const_cast<LayerSurfaceListener*>(&layer_surface_listener)),
                          &w);
    w.dirty = true;
}

void destroy_layer_surface(LayerWindow& w) {
    if (w.layer_surface != nullptr) {
        quorvane_layer_surface_destroy(w.layer_surface);
        w.layer_surface = nullptr;
    }
    // The toolkit states the minimum size again for the next toplevel; the old one must not size
    // the next surface's first configure.
    w.min_width = 0;
    w.min_height = 0;
}

// Sends the pending changes of a mapped window with one commit (the commit hook sends them).
void commit_changes(LayerWindow& w) {
    w.dirty = true;
    if (w.mapped() && w.surface != nullptr) {
        wl_surface_commit(w.surface);
    }
}

void remap(LayerWindow& w) {
    GtkWidget* widget = GTK_WIDGET(w.window);
    gtk_widget_set_visible(widget, FALSE);
    gtk_widget_set_visible(widget, TRUE);
}

void on_default_size_changed(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<LayerWindow*>(data);
    if (w->mapped()) {
        commit_changes(*w);
    }
}

void free_record(gpointer data) {
    auto* w = static_cast<LayerWindow*>(data);
    Backend& b = backend();
    {
        std::lock_guard lock(b.mutex);
        std::erase(b.windows, w);
        for (auto& [proxy, info] : b.stand_ins) {
            if (info.window == w) {
                info.window = nullptr;
            }
        }
    }
    if (w->monitor != nullptr) {
        g_object_unref(w->monitor);
    }
    delete w;
}

// ---- Requests -----------------------------------------------------------------------------

wl_proxy* forward(wl_proxy* proxy, std::uint32_t opcode, const wl_interface* interface,
                  std::uint32_t version, std::uint32_t flags, wl_argument* args) {
    return real_marshal_array_flags(proxy, opcode, interface, version, flags, args);
}

// A request sent on a stand-in: never reaches the compositor.
wl_proxy* stand_in_request(Backend& b, wl_proxy* proxy, StandIn info, std::uint32_t opcode,
                           const wl_interface* interface, std::uint32_t version,
                           std::uint32_t flags, wl_argument* args) {
    LayerWindow* w = info.window;
    wl_proxy* result = nullptr;
    if (info.kind == StandInKind::XdgSurface && w != nullptr) {
        switch (opcode) {
        case XDG_SURFACE_GET_TOPLEVEL:
            result = b.make_stand_in(StandInKind::Toplevel, w, interface, version);
            w->toplevel = result;
            create_layer_surface(*w);
            return result;
        case XDG_SURFACE_ACK_CONFIGURE:
            if (w->layer_surface != nullptr) {
                quorvane_layer_surface_ack_configure(w->layer_surface, args[0].u);
            }
            break;
        case XDG_SURFACE_DESTROY:
            destroy_layer_surface(*w);
            w->xdg_surface = nullptr;
            break;
        default:
            break;
        }
    } else if (info.kind == StandInKind::Toplevel && w != nullptr) {
        switch (opcode) {
        case XDG_TOPLEVEL_SET_MIN_SIZE:
            if (w->min_width != args[0].i || w->min_height != args[1].i) {
                w->min_width = args[0].i;
                w->min_height = args[1].i;
                w->dirty = true;
            }
            break;
        case XDG_TOPLEVEL_DESTROY:
            destroy_layer_surface(*w);
            w->toplevel = nullptr;
            break;
        default:
            break;
        }
    }
    if (interface != nullptr) {
        // Something else created from a stand-in: another stand-in, which stays client-side.
        result = b.make_stand_in(StandInKind::Other, nullptr, interface, version);
    }
    if ((flags & WL_MARSHAL_FLAG_DESTROY) != 0) {
        b.drop_stand_in(proxy);
    }
    return result;
}

bool is_interface(wl_proxy* proxy, const char* name) {
    return std::strcmp(mirror(proxy)->interface->name, name) == 0;
}

} // namespace

wl_proxy* on_request(wl_proxy* proxy, std::uint32_t opcode, const wl_interface* interface,
                     std::uint32_t version, std::uint32_t flags, wl_argument* args) {
    Backend& b = backend();
    if (auto info = b.find_stand_in(proxy)) {
        return stand_in_request(b, proxy, *info, opcode, interface, version, flags, args);
    }
    bool on_gtk_thread = std::this_thread::get_id() == b.gtk_thread;

    if (on_gtk_thread && opcode == XDG_WM_BASE_GET_XDG_SURFACE &&
        is_interface(proxy, "xdg_wm_base")) {
        // Is this the wl_surface of a window initialised for the layer shell?
        std::vector<LayerWindow*> candidates;
        {
            std::lock_guard lock(b.mutex);
            candidates = b.windows;
        }
        for (LayerWindow* w : candidates) {
            GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w->window));
            if (w->fallback || surface == nullptr ||
                static_cast<void*>(gdk_wayland_surface_get_wl_surface(surface)) != args[1].o) {
                continue;
            }
            {
                std::lock_guard lock(b.mutex);
                w->surface = reinterpret_cast<wl_surface*>(args[1].o);
            }
            w->xdg_surface = b.make_stand_in(StandInKind::XdgSurface, w, interface, version);
            return w->xdg_surface;
        }
    } else if (on_gtk_thread && opcode == XDG_SURFACE_GET_POPUP &&
               is_interface(proxy, "xdg_surface")) {
        auto parent = b.find_stand_in(args[1].o);
        if (parent && parent->kind == StandInKind::XdgSurface) {
            args[1].o = nullptr;
            wl_proxy* popup = forward(proxy, opcode, interface, version, flags, args);
            if (popup != nullptr && parent->window != nullptr &&
                parent->window->layer_surface != nullptr) {
                quorvane_layer_surface_get_popup(parent->window->layer_surface, popup);
            }
            return popup;
        }
    } else if (on_gtk_thread && (opcode == 6 /* commit */ || opcode == 0 /* destroy */) &&
               is_interface(proxy, "wl_surface")) {
        if (LayerWindow* w = b.window_for_surface(proxy)) {
            if (opcode == 6 && w->mapped() && w->dirty) {
                send_state(*w);
            } else if (opcode == 0) {
                destroy_layer_surface(*w);
                std::lock_guard lock(b.mutex);
                w->surface = nullptr;
            }
        }
    }

    // A stand-in never goes to the compositor: NULL where the argument may be null, else the
    // request is dropped.
    if (b.has_stand_ins()) {
        const char* signature = mirror(proxy)->interface->methods[opcode].signature;
        int index = 0;
        bool nullable = false;
        for (const char* c = signature; *c != '\0'; ++c) {
            if (*c == '?') {
                nullable = true;
                continue;
            }
            if (*c >= '0' && *c <= '9') {
                continue;
            }
            if (*c == 'o' && b.find_stand_in(args[index].o)) {
                if (!nullable) {
                    wl_proxy* result = nullptr;
                    if (interface != nullptr) {
                        result = b.make_stand_in(StandInKind::Other, nullptr, interface, version);
                    }
                    if ((flags & WL_MARSHAL_FLAG_DESTROY) != 0) {
                        real_proxy_destroy(proxy);
                    }
                    return result;
                }
                args[index].o = nullptr;
            }
            nullable = false;
            ++index;
        }
    }
    return forward(proxy, opcode, interface, version, flags, args);
}

void on_proxy_destroy(wl_proxy* proxy) {
    Backend& b = backend();
    if (auto info = b.find_stand_in(proxy)) {
        if (info->window != nullptr) {
            LayerWindow& w = *info->window;
            if (info->kind == StandInKind::Toplevel) {
                destroy_layer_surface(w);
                w.toplevel = nullptr;
            } else if (info->kind == StandInKind::XdgSurface) {
                destroy_layer_surface(w);
                w.xdg_surface = nullptr;
            }
        }
        b.drop_stand_in(proxy);
        return;
    }
    real_proxy_destroy(proxy);
}

} // namespace quorvane::hud::layer_shell

namespace ls = quorvane::hud::layer_shell;

extern "C" {

void gtk_layer_init_for_window(GtkWindow* window) {
    g_return_if_fail(GTK_IS_WINDOW(window));
    if (ls::record_of(window) != nullptr) {
        return;
    }
    ls::Backend& b = ls::backend();
    if (b.state == ls::Backend::State::Unchecked) {
        ls::start_backend(b);
    }
    auto* w = new ls::LayerWindow;
    w->window = window;
    g_object_set_data_full(G_OBJECT(window), ls::kWindowKey, w, ls::free_record);
    if (b.state != ls::Backend::State::Active) {
        w->fallback = true;
        ls::log_warn("Layer shell unavailable, the window stays an ordinary window: " +
                     b.unavailable_reason);
        return;
    }
    {
        std::lock_guard lock(b.mutex);
        b.windows.push_back(w);
    }
    g_signal_connect(window, "notify::default-width", G_CALLBACK(ls::on_default_size_changed), w);
    g_signal_connect(window, "notify::default-height", G_CALLBACK(ls::on_default_size_changed), w);
    if (gtk_widget_get_mapped(GTK_WIDGET(window))) {
        ls::remap(*w);
    }
}

void gtk_layer_set_namespace(GtkWindow* window, char const* name_space) {
    ls::LayerWindow* w = ls::record_of(window);
    if (w == nullptr) {
        return;
    }
    std::string value = name_space != nullptr ? name_space : "gtk4-layer-shell";
    if (value == w->name_space) {
        return;
    }
    w->name_space = std::move(value);
    if (w->mapped()) {
        ls::remap(*w); // the namespace is fixed when the surface is created
    }
}

void gtk_layer_set_layer(GtkWindow* window, GtkLayerShellLayer layer) {
    ls::LayerWindow* w = ls::record_of(window);
    if (w == nullptr || layer < 0 || layer >= GTK_LAYER_SHELL_LAYER_ENTRY_NUMBER ||
        w->layer == layer) {
        return;
    }
    w->layer = layer;
    if (w->mapped()) {
        if (ls::backend().layer_shell_version >= ls::kSetLayerSince) {
            ls::commit_changes(*w);
        } else {
            ls::remap(*w);
        }
    }
}

void gtk_layer_set_monitor(GtkWindow* window, GdkMonitor* monitor) {
    ls::LayerWindow* w = ls::record_of(window);
    if (w == nullptr || w->monitor == monitor) {
        return;
    }
    if (monitor != nullptr) {
        g_object_ref(monitor);
    }
    if (w->monitor != nullptr) {
        g_object_unref(w->monitor);
    }
    w->monitor = monitor;
    if (w->mapped()) {
        ls::remap(*w); // a layer surface cannot change its output
    }
}

void gtk_layer_set_anchor(GtkWindow* window, GtkLayerShellEdge edge, gboolean anchor_to_edge) {
    ls::LayerWindow* w = ls::record_of(window);
    if (w == nullptr || edge < 0 || edge >= GTK_LAYER_SHELL_EDGE_ENTRY_NUMBER ||
        w->anchors[edge] == (anchor_to_edge != FALSE)) {
        return;
    }
    w->anchors[edge] = anchor_to_edge != FALSE;
    if (w->mapped()) {
        ls::commit_changes(*w);
    }
}

void gtk_layer_set_margin(GtkWindow* window, GtkLayerShellEdge edge, int margin_size) {
    ls::LayerWindow* w = ls::record_of(window);
    if (w == nullptr || edge < 0 || edge >= GTK_LAYER_SHELL_EDGE_ENTRY_NUMBER ||
        w->margins[edge] == margin_size) {
        return;
    }
    w->margins[edge] = margin_size;
    if (w->mapped()) {
        ls::commit_changes(*w);
    }
}

void gtk_layer_set_exclusive_zone(GtkWindow* window, int exclusive_zone) {
    ls::LayerWindow* w = ls::record_of(window);
    // The protocol knows -1 (ignore other surfaces' zones), 0 and positive sizes.
    exclusive_zone = std::max(exclusive_zone, -1);
    if (w == nullptr || w->exclusive_zone == exclusive_zone) {
        return;
    }
    w->exclusive_zone = exclusive_zone;
    if (w->mapped()) {
        ls::commit_changes(*w);
    }
}

void gtk_layer_set_keyboard_mode(GtkWindow* window, GtkLayerShellKeyboardMode mode) {
    ls::LayerWindow* w = ls::record_of(window);
    if (w == nullptr || mode < 0 || mode >= GTK_LAYER_SHELL_KEYBOARD_MODE_ENTRY_NUMBER ||
        w->keyboard_mode == mode) {
        return;
    }
    w->keyboard_mode = mode;
    if (w->mapped()) {
        ls::commit_changes(*w);
    }
}

GtkLayerShellKeyboardMode gtk_layer_get_keyboard_mode(GtkWindow* window) {
    ls::LayerWindow* w = ls::record_of(window);
    return w != nullptr ? w->keyboard_mode : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE;
}

} // extern "C"
