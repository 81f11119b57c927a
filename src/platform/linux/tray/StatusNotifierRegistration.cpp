#include "tray/StatusNotifierRegistration.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace orvane::os {

StatusNotifierRegistration::StatusNotifierRegistration(
    GDBusConnection* connection, std::function<void(bool registered)> onRegisteredChanged)
    : connection_(GObjectRef<GDBusConnection>::retain(connection))
    , onRegisteredChanged_(std::move(onRegisteredChanged))
{
    if (!connection_)
        return;
    watch_ = g_bus_watch_name_on_connection(connection_.get(), kWatcherService, G_BUS_NAME_WATCHER_FLAGS_NONE,
        &StatusNotifierRegistration::onWatcherAppeared, &StatusNotifierRegistration::onWatcherVanished, this, nullptr);

    // Sent only after the watch is in place, so a watcher starting meanwhile is not missed; and
    // straight to the watcher rather than waiting for the watch to say whether it is there, a
    // round trip less before the item shows. Sent now, before the item has its first title and
    // menu: hosts read those through calls served on this thread, so never before the launch has
    // set them.
    registerWithWatcher();
}

StatusNotifierRegistration::~StatusNotifierRegistration()
{
    if (watch_ != 0)
        g_bus_unwatch_name(watch_);
    g_cancellable_cancel(cancellable_.get());
}

void StatusNotifierRegistration::onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data)
{
    auto* self = static_cast<StatusNotifierRegistration*>(data);
    self->watcherPresent_ = true;
    // The bus answers the watch after the registration sent at start: that one already went to
    // this watcher.
    if (!std::exchange(self->watchAnswered_, true))
        return;
    // A new watcher, or the old one restarted: it knows nothing of us yet.
    self->registerWithWatcher();
}

void StatusNotifierRegistration::onWatcherVanished(GDBusConnection*, const gchar*, gpointer data)
{
    auto* self = static_cast<StatusNotifierRegistration*>(data);
    self->watchAnswered_ = true;
    self->watcherPresent_ = false;
    ++self->attempt_;
    self->setRegistered(false);
}

namespace {

// What a registration's reply needs: whom to tell, and which attempt it answers.
struct PendingRegistration {
    StatusNotifierRegistration* registration;
    uint64_t attempt;
};

bool noWatcher(const GError* error)
{
    // No watcher yet: the bus answers for it, and the watch registers with the next one.
    GCharPtr name(g_dbus_error_get_remote_error(error));
    return name
        && (std::strcmp(name.get(), "org.freedesktop.DBus.Error.ServiceUnknown") == 0
            || std::strcmp(name.get(), "org.freedesktop.DBus.Error.NameHasNoOwner") == 0);
}

} // namespace

void StatusNotifierRegistration::registerWithWatcher()
{
    // A watcher that is not running is not started for us; one that starts later is watched for.
    g_dbus_connection_call(connection_.get(), kWatcherService, kWatcherPath, kWatcherService,
        "RegisterStatusNotifierItem", g_variant_new("(s)", g_dbus_connection_get_unique_name(connection_.get())),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_.get(), &StatusNotifierRegistration::onRegisterReply,
        new PendingRegistration { this, ++attempt_ });
}

void StatusNotifierRegistration::onRegisterReply(GObject* connection, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<PendingRegistration> pending(static_cast<PendingRegistration*>(data));
    GError* raw = nullptr;
    const GVariantRef answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &raw));
    const GErrorPtr error(raw);
    // Cancelled: the registration is gone.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    StatusNotifierRegistration& self = *pending->registration;
    if (pending->attempt != self.attempt_)
        return;
    if (error && noWatcher(error.get())) {
        self.setRegistered(false);
        return;
    }
    if (error) {
        // The watcher's own words, without GDBus's prefix naming the error.
        g_dbus_error_strip_remote_error(error.get());
        std::fprintf(stderr,
            "orvanemenu: the status notifier watcher refused the status item (%s); "
            "trying again when it restarts\n",
            error->message);
        self.setRegistered(false);
        return;
    }
    self.setRegistered(true);
}

void StatusNotifierRegistration::setRegistered(bool registered)
{
    if (registered == registered_)
        return;
    registered_ = registered;
    if (onRegisteredChanged_)
        onRegisteredChanged_(registered_);
}

} // namespace orvane::os
