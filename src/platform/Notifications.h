#pragma once
#include <functional>
#include <string>

namespace orvane {

// Desktop notifications.
class NotificationCenter {
public:
    static constexpr int kAuthorizationOptionAlert = 4;

    virtual ~NotificationCenter() = default;
    // Asks for permission to show alerts; never blocks. The completion may never run.
    virtual void requestAuthorization(int options, std::function<void(bool granted)> completion) = 0;
    // Shows one notification; failures are dropped.
    virtual void post(const std::string& summary, const std::string& body) = 0;
};

} // namespace orvane
