#pragma once
#include "core/GLibRef.h"
#include "platform/Notifications.h"

namespace orvane::os {

// org.freedesktop.Notifications on the session bus. Every call is asynchronous: a missing or
// hung notification server never holds up the program.
class DBusNotificationCenter final : public NotificationCenter {
public:
    void post(const std::string& summary, const std::string& body) override;

private:
    // The session bus, taken at the first call, not at construction: tests start their own bus
    // after making this object. Held, because GIO drops its shared connection with the last
    // reference, and a call sent with no reply expected would go with it unsent.
    GDBusConnection* bus();

    GObjectRef<GDBusConnection> bus_;
};

} // namespace orvane::os
