#pragma once
// A notification centre that records authorisation requests and posted notifications.
#include "platform/Notifications.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

class FakeNotifications : public NotificationCenter {
public:
    void requestAuthorization(int options, std::function<void(bool granted)> completion) override
    {
        requestedOptions.push_back(options);
        completions.push_back(std::move(completion));
    }

    void post(const std::string& summary, const std::string& body) override { posted.emplace_back(summary, body); }

    std::vector<int> requestedOptions;
    std::vector<std::function<void(bool)>> completions;
    std::vector<std::pair<std::string, std::string>> posted;
};

} // namespace orvane::test
