#include "tray/StatusNotifierRegistration.h"
#include "tray/TrayProcess.h"

#include <dbus/dbus.h>

#include <cstring>

namespace orvane::os {

namespace {

// A private libdbus connection that lives only as long as the probe.
struct ProbeConnection {
    DBusConnection* connection = nullptr;
    ~ProbeConnection()
    {
        if (connection != nullptr) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }
};

struct ProbeError {
    DBusError error;
    ProbeError() { dbus_error_init(&error); }
    ~ProbeError() { dbus_error_free(&error); }
};

bool isWatcherArrival(DBusMessage* message)
{
    if (!dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged"))
        return false;
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner, DBUS_TYPE_STRING,
            &newOwner, DBUS_TYPE_INVALID))
        return false;
    return std::strcmp(name, StatusNotifierRegistration::kWatcherService) == 0 && newOwner[0] != '\0';
}

} // namespace

bool statusNotifierWatcherAppears(std::chrono::milliseconds wait)
{
    ProbeError error;
    ProbeConnection probe;
    probe.connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error.error);
    if (probe.connection == nullptr)
        return false;
    dbus_connection_set_exit_on_disconnect(probe.connection, FALSE);

    // Listen first, then ask, so that a watcher starting in between is not missed.
    const char* rule = "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                       "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'";
    dbus_bus_add_match(probe.connection, rule, &error.error);
    dbus_error_free(&error.error);
    if (dbus_bus_name_has_owner(probe.connection, StatusNotifierRegistration::kWatcherService, &error.error))
        return true;
    dbus_error_free(&error.error);

    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (!dbus_connection_read_write(probe.connection, static_cast<int>(left.count())))
            return false; // the bus went away
        while (DBusMessage* message = dbus_connection_pop_message(probe.connection)) {
            const bool arrived = isWatcherArrival(message);
            dbus_message_unref(message);
            if (arrived)
                return true;
        }
    }
}

} // namespace orvane::os
