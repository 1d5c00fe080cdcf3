// Definitions of libwayland-client's request functions in the executable (exported with
// --export-dynamic-symbol, see CMakeLists.txt), so that GTK's requests reach the backend
// first. Until the backend is active they only forward to the real functions.
#include "hooks.hpp"

#include "proxy_layout.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace quorvane::hud::layer_shell {

namespace {

using MarshalArrayFlags = wl_proxy* (*)(wl_proxy*, std::uint32_t, const wl_interface*,
                                        std::uint32_t, std::uint32_t, wl_argument*);
using ProxyDestroy = void (*)(wl_proxy*);

struct RealFunctions {
    MarshalArrayFlags marshal_array_flags = nullptr;
    ProxyDestroy proxy_destroy = nullptr;
};

const RealFunctions& real() {
    static const RealFunctions functions = [] {
        RealFunctions f;
        f.marshal_array_flags =
            reinterpret_cast<MarshalArrayFlags>(dlsym(RTLD_NEXT, "wl_proxy_marshal_array_flags"));
        f.proxy_destroy = reinterpret_cast<ProxyDestroy>(dlsym(RTLD_NEXT, "wl_proxy_destroy"));
        if (f.marshal_array_flags == nullptr || f.proxy_destroy == nullptr) {
            // Without them no Wayland request could be sent at all.
            std::fputs("layer shell: libwayland-client's request functions not found\n", stderr);
            std::abort();
        }
        return f;
    }();
    return functions;
}

std::atomic<bool> hooks_active{false};

// Reads the variable arguments of a request into wl_argument values, following the request's
// signature as libwayland does ('?' marks a nullable argument, digits a since-version).
void arguments_from_va_list(const char* signature, wl_argument* args, int max, va_list ap) {
    int i = 0;
    for (const char* c = signature; *c != '\0' && i < max; ++c) {
        switch (*c) {
        case 'i':
            args[i++].i = va_arg(ap, int32_t);
            break;
        case 'u':
            args[i++].u = va_arg(ap, uint32_t);
            break;
        case 'f':
            args[i++].f = va_arg(ap, wl_fixed_t);
            break;
        case 's':
            args[i++].s = va_arg(ap, const char*);
            break;
        case 'o':
            args[i++].o = va_arg(ap, wl_object*);
            break;
        case 'n':
            args[i++].o = va_arg(ap, wl_object*);
            break;
        case 'a':
            args[i++].a = va_arg(ap, wl_array*);
            break;
        case 'h':
            args[i++].h = va_arg(ap, int32_t);
            break;
        default:
            break;
        }
    }
}

} // namespace

wl_proxy* real_marshal_array_flags(wl_proxy* proxy, std::uint32_t opcode,
                                   const wl_interface* interface, std::uint32_t version,
                                   std::uint32_t flags, wl_argument* args) {
    return real().marshal_array_flags(proxy, opcode, interface, version, flags, args);
}

void real_proxy_destroy(wl_proxy* proxy) {
    real().proxy_destroy(proxy);
}

void activate_hooks() {
    hooks_active.store(true, std::memory_order_release);
}

} // namespace quorvane::hud::layer_shell

namespace ls = quorvane::hud::layer_shell;

extern "C" {

// WL_CLOSURE_MAX_ARGS in libwayland.
constexpr int kMaxArguments = 20;

wl_proxy* wl_proxy_marshal_array_flags(wl_proxy* proxy, uint32_t opcode,
                                       const wl_interface* interface, uint32_t version,
                                       uint32_t flags, wl_argument* args) {
    if (ls::hooks_active.load(std::memory_order_acquire)) {
        return ls::on_request(proxy, opcode, interface, version, flags, args);
    }
    return ls::real_marshal_array_flags(proxy, opcode, interface, version, flags, args);
}

wl_proxy* wl_proxy_marshal_flags(wl_proxy* proxy, uint32_t opcode, const wl_interface* interface,
                                 uint32_t version, uint32_t flags, ...) {
    // The request's signature comes from the interface of the proxy it is sent on (for a
    // stand-in, GTK's own interface description, which the stand-in carries). The interface is
    // the first field of every libwayland version's wl_proxy; the start-up check covers it too.
    const wl_interface* proxy_interface = ls::mirror(proxy)->interface;
    wl_argument args[kMaxArguments] = {};
    va_list ap;
    va_start(ap, flags);
    ls::arguments_from_va_list(proxy_interface->methods[opcode].signature, args, kMaxArguments, ap);
    va_end(ap);
    return wl_proxy_marshal_array_flags(proxy, opcode, interface, version, flags, args);
}

void wl_proxy_destroy(wl_proxy* proxy) {
    if (ls::hooks_active.load(std::memory_order_acquire)) {
        ls::on_proxy_destroy(proxy);
        return;
    }
    ls::real_proxy_destroy(proxy);
}

} // extern "C"
