#pragma once
#include <string>

namespace orvane {

// Desktop notifications.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    // Shows one notification; failures are dropped.
    virtual void post(const std::string& summary, const std::string& body) = 0;
};

} // namespace orvane
