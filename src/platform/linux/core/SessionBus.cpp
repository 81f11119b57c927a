#include "core/SessionBus.h"

namespace orvane::os {

GObjectRef<GDBusConnection> sessionBus(std::string* error)
{
    GError* raw = nullptr;
    GObjectRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    const GErrorPtr failure(raw);
    if (!bus) {
        if (error)
            *error = failure ? failure->message : "no session bus";
        return bus;
    }
    // GIO's default raises SIGTERM in the process when the bus closes, from whatever thread sees it.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    return bus;
}

} // namespace orvane::os
