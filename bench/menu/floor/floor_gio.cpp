// The floor under the program's start-up on GLib alone: a process linked only against GLib/GIO that
// exports a StatusNotifierItem with a few properties over GDBus, registers it with the watcher and
// idles. It shows no menu and does nothing else; bench/menu/startup.py times and weighs it.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kItemXml = "<node><interface name='org.kde.StatusNotifierItem'>"
                                 "<property name='Id' type='s' access='read'/>"
                                 "<property name='Title' type='s' access='read'/>"
                                 "<property name='Status' type='s' access='read'/>"
                                 "<property name='IconName' type='s' access='read'/>"
                                 "</interface></node>";

GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer)
{
    if (std::strcmp(name, "Status") == 0)
        return g_variant_new_string("Active");
    if (std::strcmp(name, "IconName") == 0)
        return g_variant_new_string("audio-x-generic");
    return g_variant_new_string("floor");
}

} // namespace

int main()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "floor_gio: no session bus (%s)\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    const GDBusInterfaceVTable vtable { nullptr, property, nullptr, {} };
    g_dbus_connection_register_object(bus, "/StatusNotifierItem", node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
    g_dbus_connection_call(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
        g_variant_new("(s)", g_dbus_connection_get_unique_name(bus)), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
        nullptr, nullptr, nullptr);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
