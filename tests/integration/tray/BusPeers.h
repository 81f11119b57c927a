#pragma once
// A private bus with two GDBus connections on it: one for the object under test, one for the
// client that calls it the way a panel does. Calls wait while the event loop runs, since the
// object answers on this same thread.
#include "core/GLibRef.h"
#include "support/TestSupport.h"

#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

namespace orvane::testing {

// A value in GVariant's text form, as `gdbus call` prints it.
inline std::string printed(GVariant* value)
{
    const os::GCharPtr text(g_variant_print(value, FALSE));
    return text.get();
}

class BusPeers {
public:
    BusPeers()
    {
        if (bus_.address().empty())
            return;
        server_ = connectToBus(bus_.address());
        client_ = connectToBus(bus_.address());
    }
    ~BusPeers()
    {
        if (subscription_ != 0)
            g_dbus_connection_signal_unsubscribe(client_.get(), subscription_);
        // Closed before the bus goes, so that neither notices it going.
        for (GDBusConnection* connection : { server_.get(), client_.get() }) {
            if (connection)
                g_dbus_connection_close_sync(connection, nullptr, nullptr);
        }
    }
    BusPeers(const BusPeers&) = delete;
    BusPeers& operator=(const BusPeers&) = delete;

    bool connected() const { return server_ && client_; }
    GDBusConnection* server() const { return server_.get(); }
    GDBusConnection* client() const { return client_.get(); }

    // A reply's arguments, or the name of the error that came instead.
    struct Answer {
        os::GVariantRef value;
        std::string error;
    };
    // Calls the server's object from the client; takes `arguments` if floating.
    Answer call(const char* path, const char* interface, const char* method, GVariant* arguments)
    {
        const DBusReply reply = callAndWait(
            client_.get(), g_dbus_connection_get_unique_name(server_.get()), path, interface, method, arguments);
        Answer answer;
        if (reply.ok())
            answer.value = os::GVariantRef(g_variant_ref(reply.arguments.get()));
        else
            answer.error = reply.errorName.empty() ? reply.errorMessage : reply.errorName;
        return answer;
    }

    // From now on, records the signals the server's object at `path` sends on `interface`.
    void listen(const char* path, const char* interface)
    {
        subscription_ = g_dbus_connection_signal_subscribe(
            client_.get(), g_dbus_connection_get_unique_name(server_.get()), interface, nullptr, path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant* parameters,
                gpointer self) {
                static_cast<BusPeers*>(self)->signals_.emplace_back(member, os::GVariantRef(g_variant_ref(parameters)));
            },
            this, nullptr);
    }
    // Each signal heard: its name and arguments, in the order sent.
    const std::vector<std::pair<std::string, os::GVariantRef>>& signals() const { return signals_; }
    void forgetSignals() { signals_.clear(); }

private:
    PrivateBus bus_;
    os::GObjectRef<GDBusConnection> server_;
    os::GObjectRef<GDBusConnection> client_;
    guint subscription_ = 0;
    std::vector<std::pair<std::string, os::GVariantRef>> signals_;
};

} // namespace orvane::testing
