// The program's one set of helpers for toolkit objects: owning references, signal handlers
// written as C++ callables, main-loop timeouts owned by a C++ object, and C++ objects owned by
// a widget. With these nothing in the program takes or drops a reference, connects a handler
// or removes a source by hand.
//
// Contract:
// - GRef<T> owns one reference to a GObject. gref() takes a new one (sinking a floating
//   reference, as every new widget has); GRef<T>::adopt() takes over a reference the caller
//   already owns (what a "transfer full" function returns).
// - connect_signal() hands the callable to the connection: it lives until the handler is
//   disconnected or the instance is finalized, and whatever it holds is released then.
// - Connection disconnects its handler when it is destroyed. An object whose handlers point
//   at itself keeps them in Connection members, so that they can never run after it is gone.
// - Timeout runs a callable on the default main context every interval until it returns
//   false or the Timeout is destroyed, whichever comes first.
// - keep_until_destroyed() gives a C++ object to a widget: it is deleted when the widget is
//   destroyed (for a window: gtk_window_destroy), or when the widget is finalized.
#pragma once

#include <chrono>
#include <glib-object.h>
#include <gtk/gtk.h>
#include <memory>
#include <type_traits>
#include <utility>

namespace quorvane::hud {

// An owning reference to a GObject: copying takes another reference, destruction drops one.
template <class T> class GRef {
public:
    GRef() = default;
    // Takes a new reference to `object` (a floating reference is sunk).
    static GRef take_ref(T* object) {
        GRef r;
        if (object != nullptr) {
            r.ptr_ = static_cast<T*>(g_object_ref_sink(object));
        }
        return r;
    }
    // Takes over a reference that the caller owns already.
    static GRef adopt(T* object) {
        GRef r;
        r.ptr_ = object;
        return r;
    }
    GRef(const GRef& other) : ptr_(other.ptr_) {
        if (ptr_ != nullptr) {
            g_object_ref(ptr_);
        }
    }
    GRef(GRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    GRef& operator=(GRef other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~GRef() {
        if (ptr_ != nullptr) {
            g_object_unref(ptr_);
        }
    }
    T* get() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    T* ptr_ = nullptr;
};

template <class T> GRef<T> gref(T* object) {
    return GRef<T>::take_ref(object);
}

namespace detail {

template <class Signature, class F> struct SignalThunk;

template <class R, class... Args, class F> struct SignalThunk<R(Args...), F> {
    static R call(Args... args, gpointer data) {
        return (*static_cast<F*>(data))(std::forward<Args>(args)...);
    }
    static void destroy(gpointer data, GClosure*) { delete static_cast<F*>(data); }
};

} // namespace detail

// Connects a C++ callable to a GObject signal. Signature is the signal's C signature
// without the trailing user-data pointer, e.g. void(GtkButton*) for "clicked" or
// gboolean(GtkRange*, GtkScrollType, double) for "change-value". With after = false the
// handler runs before the class's default handler. Returns the handler id.
//
//   connect_signal<void(GtkButton*)>(button, "clicked", [state](GtkButton*) { ... });
template <class Signature, class F>
gulong connect_signal(gpointer instance, const char* signal, F&& callable, bool after = false) {
    using Callable = std::decay_t<F>;
    auto* data = new Callable(std::forward<F>(callable));
    using Thunk = detail::SignalThunk<Signature, Callable>;
    return g_signal_connect_data(instance, signal, G_CALLBACK(&Thunk::call), data, &Thunk::destroy,
                                 after ? G_CONNECT_AFTER : GConnectFlags{});
}

// A handler that is disconnected when this object is destroyed (it keeps the instance alive
// until then).
class Connection {
public:
    Connection() = default;
    template <class Signature, class F>
    static Connection make(gpointer instance, const char* signal, F&& callable,
                           bool after = false) {
        Connection c;
        c.instance_ = gref(G_OBJECT(instance));
        c.id_ = connect_signal<Signature>(instance, signal, std::forward<F>(callable), after);
        return c;
    }
    Connection(Connection&& other) noexcept
        : instance_(std::move(other.instance_)), id_(std::exchange(other.id_, 0)) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            disconnect();
            instance_ = std::move(other.instance_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { disconnect(); }

private:
    void disconnect() {
        // A disposed instance has dropped its handlers already.
        if (id_ != 0 && instance_ && g_signal_handler_is_connected(instance_.get(), id_)) {
            g_signal_handler_disconnect(instance_.get(), id_);
        }
        id_ = 0;
        instance_ = {};
    }

    GRef<GObject> instance_;
    gulong id_ = 0;
};

// A main-loop timeout at default priority owned by this object: removed when it is destroyed.
// The callable returns true to be called again. The Timeout holds its source itself, not the
// source's id (GLib may give an ended source's id to a new one), so that it only ever removes
// its own.
class Timeout {
public:
    Timeout() = default;
    template <class F> Timeout(std::chrono::milliseconds interval, F&& callable) {
        using Callable = std::decay_t<F>;
        auto* data = new Callable(std::forward<F>(callable));
        source_ = g_timeout_source_new(static_cast<guint>(interval.count()));
        g_source_set_priority(source_, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source_,
            [](gpointer d) -> gboolean {
                return (*static_cast<Callable*>(d))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
            },
            data, [](gpointer d) { delete static_cast<Callable*>(d); });
        g_source_attach(source_, nullptr);
    }
    Timeout(Timeout&& other) noexcept : source_(std::exchange(other.source_, nullptr)) {}
    Timeout& operator=(Timeout&& other) noexcept {
        if (this != &other) {
            remove();
            source_ = std::exchange(other.source_, nullptr);
        }
        return *this;
    }
    Timeout(const Timeout&) = delete;
    Timeout& operator=(const Timeout&) = delete;
    ~Timeout() { remove(); }

private:
    // A source whose callable asked to stop is destroyed already; the reference goes either way.
    void remove() {
        if (source_ != nullptr) {
            if (!g_source_is_destroyed(source_)) {
                g_source_destroy(source_);
            }
            g_source_unref(std::exchange(source_, nullptr));
        }
    }
    GSource* source_ = nullptr;
};

// Gives `object` to `widget`: it is deleted when the widget is destroyed or finalized.
template <class T> T& keep_until_destroyed(GtkWidget* widget, std::unique_ptr<T> object) {
    T& kept = *object;
    connect_signal<void(GtkWidget*)>(
        widget, "destroy", [owned = std::move(object)](GtkWidget*) mutable { owned.reset(); });
    return kept;
}

} // namespace quorvane::hud
