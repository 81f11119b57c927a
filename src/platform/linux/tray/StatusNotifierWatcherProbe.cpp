#include "core/SessionBus.h"
#include "tray/StatusNotifierRegistration.h"
#include "tray/TrayProcess.h"

namespace orvane::os {

bool statusNotifierWatcherPresent()
{
    // The process's own connection, held open from the start by the instance's command object.
    const GObjectRef<GDBusConnection> bus = sessionBus();
    if (!bus)
        return false;
    // A blocking call waits on a main context of GDBus's own: the default one, which the services'
    // sources are attached to, is not run before the main loop starts. The bus's default time-out
    // bounds the wait.
    GError* raw = nullptr;
    const GVariantRef answer(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", StatusNotifierRegistration::kWatcherService),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
    const GErrorPtr error(raw);
    if (!answer)
        return false;
    gboolean owned = FALSE;
    g_variant_get(answer.get(), "(b)", &owned);
    return owned != FALSE;
}

} // namespace orvane::os
