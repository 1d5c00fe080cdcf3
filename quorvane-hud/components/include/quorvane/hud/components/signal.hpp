#pragma once

#include <glib-object.h>
#include <type_traits>
#include <utility>

namespace quorvane::hud {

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
// gboolean(GtkRange*, GtkScrollType, double) for "change-value". The callable is moved to
// the heap and owned by the connection: it is destroyed when the handler is disconnected or
// the instance is finalized, which also releases whatever it holds. With after = false the
// handler runs before the class's default handler.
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

} // namespace quorvane::hud
