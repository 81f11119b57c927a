#include "core/DBusNotifications.h"

#include "core/DBusText.h"
#include "core/SessionBus.h"

namespace orvane::os {

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 5'000;
constexpr const char* kApplicationName = "OrvaneMenu";
constexpr const char* kIconName = "orvanemenu";
// Notify's replaces_id: 0 asks for a new notification; expire_timeout: -1 leaves it to the server.
constexpr guint32 kNewNotification = 0;
constexpr gint32 kServerTimeout = -1;

} // namespace

GDBusConnection* DBusNotificationCenter::bus()
{
    if (!bus_)
        bus_ = sessionBus();
    return bus_.get();
}

void DBusNotificationCenter::post(const std::string& summary, const std::string& body)
{
    GDBusConnection* const bus = this->bus();
    if (!bus)
        return;
    GVariant* arguments = g_variant_new("(sus@s@s@as@a{sv}i)", kApplicationName, kNewNotification, kIconName,
        dbusString(summary), dbusString(body), g_variant_new_strv(nullptr, 0),
        g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), kServerTimeout);
    // Nobody waits for the id the server answers: without a callback GDBus sends the call with no
    // reply expected, and the server sends none.
    g_dbus_connection_call(bus, kService, kPath, kInterface, "Notify", arguments, nullptr, G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, nullptr, nullptr);
}

} // namespace orvane::os
