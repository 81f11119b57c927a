/*
 * Exports one object on a bus connection and passes incoming calls and property reads to two
 * stored handlers. Registration hands GDBus the object's own address, which the static callbacks
 * cast back to reach those handlers. A registration id of 0 means not exported, and turns both
 * signalling and unregistering into no-ops.
 */
#include "tray/DBusObject.h"

#include <utility>

namespace orvane::os {

DBusObject::DBusObject(
    GDBusConnection* connection, std::string path, const char* interfaceXml, MethodCall methodCall, Property property)
    : connection_(GObjectRef<GDBusConnection>::retain(connection))
    , path_(std::move(path))
    , methodCall_(std::move(methodCall))
    , property_(std::move(property))
{
    if (!connection_) {
        error_ = "no session bus";
        return;
    }
    GError* raw = nullptr;
    // The XML is ours: a failure to read it is a bug, and stops the program at its first object.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interfaceXml, &raw);
    g_assert_no_error(raw);
    // Copied because the parsed description is released below, while signals need the name later.
    interface_ = node->interfaces[0]->name;
    static const GDBusInterfaceVTable vtable { &DBusObject::onMethodCall, &DBusObject::onGetProperty, nullptr, {} };
    // The connection keeps its own reference to the interface's description.
    registration_ = g_dbus_connection_register_object(
        connection_.get(), path_.c_str(), node->interfaces[0], &vtable, this, nullptr, &raw);
    g_dbus_node_info_unref(node);
    const GErrorPtr error(raw);
    if (registration_ == 0)
        error_ = error ? error->message : "unknown error";
}

DBusObject::~DBusObject()
{
    // GDBus holds a bare pointer to this object, so the registration must end before the handlers
    // are destroyed.
    if (registration_ != 0)
        g_dbus_connection_unregister_object(connection_.get(), registration_);
}

void DBusObject::emitSignal(const char* name, GVariant* parameters) const
{
    // Takes ownership before the early return, so a floating value is released even when nothing
    // is sent.
    const GVariantRef owned(parameters);
    if (registration_ == 0)
        return;
    g_dbus_connection_emit_signal(
        connection_.get(), nullptr, path_.c_str(), interface_.c_str(), name, owned.get(), nullptr);
}

void DBusObject::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
{
    static_cast<DBusObject*>(self)->methodCall_(method, parameters, invocation);
}

GVariant* DBusObject::onGetProperty(
    GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error, gpointer self)
{
    GVariantRef value = static_cast<DBusObject*>(self)->property_(name);
    if (!value) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", name);
        return nullptr;
    }
    // The caller receives a reference of its own, as the local one is dropped on return.
    return g_variant_ref(value.get());
}

} // namespace orvane::os
