#include "proxy_layout.hpp"

#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <wayland-client.h>

namespace quorvane::hud::layer_shell {

namespace {

// Size of each calloc block: sizeof(ProxyMirror) plus 256. On a typical 64-bit build ProxyMirror
// is 80 bytes with padding, giving 336.
constexpr std::size_t kStandInSize = sizeof(ProxyMirror) + 256;

// Formats a pointer mismatch, for example a proxy whose user_data field holds one address while
// wl_proxy_get_user_data returns another.
std::string describe(const char* what, const void* seen, const void* expected) {
    return fmt::format("{}: the private field holds {} where libwayland reports {}", what,
                       fmt::ptr(seen), fmt::ptr(expected));
}

// The same message for numeric fields; id and version are widened to 64 bits so that both fit this
// one signature.
std::string describe_number(const char* what, std::uint64_t seen, std::uint64_t expected) {
    return fmt::format("{}: the private field holds {} where libwayland reports {}", what, seen,
                       expected);
}

// Checks the fields that the public getters read, on any proxy.
std::expected<void, std::string> check_getters(wl_proxy* proxy, const char* which) {
    ProxyMirror* m = mirror(proxy);
    // Compares the name pointers rather than the strings, because wl_proxy_get_class returns
    // interface->name itself, so only an equal pointer shows the interface field is where
    // libwayland reads it. The null test keeps a zero field from being dereferenced.
    if (m->interface == nullptr || m->interface->name != wl_proxy_get_class(proxy)) {
        return std::unexpected(
            fmt::format("{}: interface does not match wl_proxy_get_class", which));
    }
    if (m->id != wl_proxy_get_id(proxy)) {
        return std::unexpected(describe_number(which, m->id, wl_proxy_get_id(proxy)));
    }
    if (m->version != wl_proxy_get_version(proxy)) {
        return std::unexpected(describe_number(which, m->version, wl_proxy_get_version(proxy)));
    }
    if (m->user_data != wl_proxy_get_user_data(proxy)) {
        return std::unexpected(describe(which, m->user_data, wl_proxy_get_user_data(proxy)));
    }
    if (m->implementation != wl_proxy_get_listener(proxy)) {
        return std::unexpected(describe(which, m->implementation, wl_proxy_get_listener(proxy)));
    }
    if (m->tag != wl_proxy_get_tag(proxy)) {
        return std::unexpected(describe(which, m->tag, wl_proxy_get_tag(proxy)));
    }
    return {};
}

} // namespace

wl_proxy* allocate_stand_in(const wl_interface* interface, std::uint32_t version,
                            wl_display* display, wl_event_queue* queue) {
    auto* m = static_cast<ProxyMirror*>(std::calloc(1, kStandInSize));
    if (m == nullptr) {
        return nullptr;
    }
    m->interface = interface;
    m->id = 0;
    m->display = display;
    m->queue = queue;
    m->refcount = 1;
    m->version = version;
    return reinterpret_cast<wl_proxy*>(m);
}

void free_stand_in(wl_proxy* stand_in) {
    // Plain free, to pair with the calloc in allocate_stand_in.
    std::free(stand_in);
}

std::expected<void, std::string> check_proxy_layout(wl_display* display, wl_event_queue* queue) {
    auto* display_proxy = reinterpret_cast<wl_proxy*>(display);
    if (auto ok = check_getters(display_proxy, "wl_display"); !ok) {
        return ok;
    }
    ProxyMirror* dm = mirror(display_proxy);
    // The display proxy must point to itself through its display field and carry id 1, which
    // wl_display always has in the Wayland protocol.
    if (dm->display != display ||
        std::strcmp(wl_proxy_get_class(display_proxy), "wl_display") != 0 || dm->id != 1) {
        return std::unexpected(std::string("wl_display: display field or id out of place"));
    }

    // A registry made through a wrapper that carries `queue`: its queue field must be `queue`.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (wrapper == nullptr) {
        return std::unexpected(std::string("cannot create a display wrapper"));
    }
    // The queue is set on the wrapper rather than on the display, so the registry inherits queue
    // while the display's own events stay where they were.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    // The wrapper is not needed once the registry exists, because the registry keeps its own queue
    // and display.
    wl_proxy_wrapper_destroy(wrapper);
    auto* registry_proxy = reinterpret_cast<wl_proxy*>(registry);
    auto registry_ok = check_getters(registry_proxy, "wl_registry");
    if (registry_ok &&
        (mirror(registry_proxy)->queue != queue || mirror(registry_proxy)->display != display)) {
        registry_ok =
            std::unexpected(std::string("wl_registry: queue or display field out of place"));
    }
    // Destroyed before either return, so neither outcome leaves the registry behind.
    wl_registry_destroy(registry);
    if (!registry_ok) {
        return registry_ok;
    }

    // A stand-in written through the public setters.
    wl_proxy* stand_in = allocate_stand_in(&wl_callback_interface, 3, display, queue);
    if (stand_in == nullptr) {
        return std::unexpected(std::string("out of memory"));
    }
    static const char* const tag = "quorvane-layout-check";
    // Never called; only the address of this one-entry array is compared.
    static const void* const listener[1] = {nullptr};
    int marker = 0;
    std::expected<void, std::string> result;
    // wl_proxy_add_listener refuses a proxy that already has an implementation. A zeroed block has
    // none, so a refusal means the implementation field is misplaced.
    if (wl_proxy_add_listener(stand_in,
                              reinterpret_cast<void (**)(void)>(const_cast<void**>(listener)),
                              &marker) != 0) {
        result = std::unexpected(std::string("wl_proxy_add_listener refused a fresh stand-in"));
    } else if (mirror(stand_in)->implementation != listener ||
               mirror(stand_in)->user_data != &marker) {
        result =
            std::unexpected(std::string("wl_proxy_add_listener wrote outside the mirrored fields"));
    } else {
        // Both addresses outlive the check and differ from every earlier value, so a read-back
        // match cannot happen by chance.
        wl_proxy_set_tag(stand_in, &tag);
        wl_proxy_set_user_data(stand_in, &result);
        if (mirror(stand_in)->tag != &tag || mirror(stand_in)->user_data != &result) {
            result = std::unexpected(
                std::string("wl_proxy_set_tag/set_user_data wrote outside the mirrored fields"));
        } else {
            result = check_getters(stand_in, "stand-in");
        }
    }
    // Reached on every branch, because result is stored rather than returned early.
    free_stand_in(stand_in);
    return result;
}

} // namespace quorvane::hud::layer_shell
