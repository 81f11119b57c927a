#include "tray/StatusNotifierRegistration.h"
#include "tray/TrayProcess.h"

#include <dbus/dbus.h>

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

} // namespace

bool statusNotifierWatcherPresent()
{
    ProbeError error;
    ProbeConnection probe;
    probe.connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error.error);
    if (probe.connection == nullptr)
        return false;
    dbus_connection_set_exit_on_disconnect(probe.connection, FALSE);
    return dbus_bus_name_has_owner(probe.connection, StatusNotifierRegistration::kWatcherService, &error.error);
}

} // namespace orvane::os
