#pragma once
// One object on a bus connection with one interface, described by its introspection XML: GDBus
// checks each call's arguments against the signatures there before the handler sees it, refuses
// writes to read-only properties, and answers Introspect and org.freedesktop.DBus.Properties.
#include "core/GLibRef.h"

#include <functional>
#include <string>
#include <string_view>

namespace orvane::os {

class DBusObject {
public:
    // Answers a call, through `invocation`, to a method the XML declares.
    using MethodCall
        = std::function<void(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation)>;
    // The value of a property the XML declares.
    using Property = std::function<GVariantRef(std::string_view name)>;

    // Exports the object at `path` on `connection`; with no connection, or when the path is
    // taken, it is not exported and error() says why.
    DBusObject(GDBusConnection* connection, std::string path, const char* interfaceXml, MethodCall methodCall,
        Property property);
    ~DBusObject();
    DBusObject(const DBusObject&) = delete;
    DBusObject& operator=(const DBusObject&) = delete;

    bool isRegistered() const { return registration_ != 0; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

    // Sends a signal of the interface to every peer listening; takes `parameters` if floating.
    // Nothing goes out while the object is not exported.
    void emitSignal(const char* name, GVariant* parameters = nullptr) const;

private:
    static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onGetProperty(
        GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error, gpointer self);

    GObjectRef<GDBusConnection> connection_;
    std::string path_;
    std::string interface_;
    MethodCall methodCall_;
    Property property_;
    guint registration_ = 0;
    std::string error_;
};

} // namespace orvane::os
