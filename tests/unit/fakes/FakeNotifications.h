#pragma once
// A notification centre that records posted notifications.
#include "platform/Notifications.h"

#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

class FakeNotifications : public NotificationCenter {
public:
    void post(const std::string& summary, const std::string& body) override { posted.emplace_back(summary, body); }

    std::vector<std::pair<std::string, std::string>> posted;
};

} // namespace orvane::test
