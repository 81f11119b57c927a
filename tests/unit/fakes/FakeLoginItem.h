#pragma once
// A login-item service with a settable status whose requests can be made to fail.
#include "platform/LoginItem.h"

#include <string>

namespace orvane::test {

class FakeLoginItem : public LoginItemService {
public:
    int status() const override
    {
        ++statusReads;
        return currentStatus;
    }

    bool registerItem(std::string& error) override
    {
        ++registerCalls;
        if (failRequests) {
            error = "login item refused";
            return false;
        }
        currentStatus = kEnabled;
        return true;
    }

    bool unregisterItem(std::string& error) override
    {
        ++unregisterCalls;
        if (failRequests) {
            error = "login item refused";
            return false;
        }
        currentStatus = kNotRegistered;
        return true;
    }

    int currentStatus = kNotRegistered;
    bool failRequests = false;
    int registerCalls = 0;
    int unregisterCalls = 0;
    mutable int statusReads = 0;
};

} // namespace orvane::test
