#pragma once

#include <glib-object.h>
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

} // namespace quorvane::hud
