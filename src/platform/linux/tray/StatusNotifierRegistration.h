#pragma once
// Keeps the status item registered with the desktop's StatusNotifierWatcher: at start-up, when a
// watcher appears later, and again each time the watcher restarts.
#include "core/GLibRef.h"

#include <cstdint>
#include <functional>

namespace orvane::os {

class StatusNotifierRegistration final {
public:
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

    // Registers the item that `connection` publishes at /StatusNotifierItem, by its unique bus
    // name. With no connection it never registers. `onRegisteredChanged` hears every change of
    // isRegistered(), on the main thread's event loop.
    StatusNotifierRegistration(GDBusConnection* connection, std::function<void(bool registered)> onRegisteredChanged);
    ~StatusNotifierRegistration();
    StatusNotifierRegistration(const StatusNotifierRegistration&) = delete;
    StatusNotifierRegistration& operator=(const StatusNotifierRegistration&) = delete;

    // True while a watcher has accepted the item.
    bool isRegistered() const { return registered_; }
    // True while the watcher's name has an owner, as far as the bus has told us: a watcher that
    // has not answered the registration yet is there all the same.
    bool watcherPresent() const { return watcherPresent_; }

private:
    static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);
    static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer self);
    static void onRegisterReply(GObject* connection, GAsyncResult* result, gpointer self);
    void registerWithWatcher();
    void setRegistered(bool registered);

    GObjectRef<GDBusConnection> connection_;
    std::function<void(bool)> onRegisteredChanged_;
    guint watch_ = 0;
    // Cancelled when this object goes: a reply then finds nothing to tell.
    GObjectRef<GCancellable> cancellable_ { g_cancellable_new() };
    bool registered_ = false;
    bool watcherPresent_ = false;
    // Whether the bus has told the watcher's first state yet.
    bool watchAnswered_ = false;
    // Each attempt's number; a reply to an older one came from a watcher that has since gone.
    uint64_t attempt_ = 0;
};

} // namespace orvane::os
