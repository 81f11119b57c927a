#pragma once
#include "platform/Notifications.h"

namespace orvane::os {

// org.freedesktop.Notifications on the session bus. Every call is asynchronous: a missing or
// hung notification server never holds up the program.
class DBusNotificationCenter final : public NotificationCenter {
public:
    void requestAuthorization(int options, std::function<void(bool granted)> completion) override;
    void post(const std::string& summary, const std::string& body) override;
};

} // namespace orvane::os
