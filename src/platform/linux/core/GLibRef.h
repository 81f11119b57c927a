#pragma once
// Owning handles for GLib's reference-counted and freed values, so that every early return and
// every exception releases what it holds. Only what the platform code uses.
#include <gio/gio.h>

#include <memory>
#include <utility>

namespace orvane::os {

// A GObject (or subclass) reference: unreferenced when the handle goes.
template <typename T>
class GObjectRef {
public:
    GObjectRef() = default;
    // Takes over a reference the caller owns (what a *_new() or g_bus_get_sync() returns).
    explicit GObjectRef(T* owned) : object_(owned) {}
    static GObjectRef retain(T* borrowed) { return GObjectRef(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr); }
    GObjectRef(const GObjectRef& other) : object_(other.object_ ? static_cast<T*>(g_object_ref(other.object_)) : nullptr) {}
    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectRef()
    {
        if (object_)
            g_object_unref(object_);
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    T* release() { return std::exchange(object_, nullptr); }

private:
    T* object_ = nullptr;
};

// A GVariant reference. Takes over the reference it is given: a floating variant (what
// g_variant_new*() returns) is sunk, a full one (what a D-Bus reply, g_variant_get's "@" formats
// or g_variant_lookup_value() hand over) is adopted as it is, so the handle always owns exactly one.
class GVariantRef {
public:
    GVariantRef() = default;
    explicit GVariantRef(GVariant* owned) : variant_(owned ? g_variant_take_ref(owned) : nullptr) {}
    GVariantRef(const GVariantRef& other) : variant_(other.variant_ ? g_variant_ref(other.variant_) : nullptr) {}
    GVariantRef(GVariantRef&& other) noexcept : variant_(std::exchange(other.variant_, nullptr)) {}
    GVariantRef& operator=(GVariantRef other) noexcept
    {
        std::swap(variant_, other.variant_);
        return *this;
    }
    ~GVariantRef()
    {
        if (variant_)
            g_variant_unref(variant_);
    }
    GVariant* get() const { return variant_; }
    explicit operator bool() const { return variant_ != nullptr; }

private:
    GVariant* variant_ = nullptr;
};

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
// Filled through `GError* raw = nullptr; call(..., &raw); GErrorPtr error(raw);`.
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};
// A string or block that GLib hands over with g_malloc.
using GCharPtr = std::unique_ptr<char, GFree>;

// A main-context source by id (a timeout, an idle, a bus watch): removed when the handle goes or
// is reset. A source that removed itself (returned G_SOURCE_REMOVE) must be forgotten with
// `forget()` in its callback, so the handle does not remove an id GLib may have reused.
class GSourceId {
public:
    GSourceId() = default;
    explicit GSourceId(guint id) : id_(id) {}
    GSourceId(const GSourceId&) = delete;
    GSourceId& operator=(const GSourceId&) = delete;
    GSourceId(GSourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    GSourceId& operator=(GSourceId&& other) noexcept
    {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~GSourceId() { reset(); }
    void reset(guint id = 0)
    {
        if (id_)
            g_source_remove(id_);
        id_ = id;
    }
    void forget() { id_ = 0; }
    bool active() const { return id_ != 0; }

private:
    guint id_ = 0;
};

} // namespace orvane::os
