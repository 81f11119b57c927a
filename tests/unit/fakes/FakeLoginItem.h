/*
 * Register and unregister requests flip one stored flag, which isEnabled() reports; with
 * failRequests set they leave it alone, fill in an error text and return false.
 */
#pragma once
// A login-item service with a settable state whose requests can be made to fail.
#include "platform/LoginItem.h"

#include <string>

namespace orvane::test {

class FakeLoginItem : public LoginItemService {
public:
    bool isEnabled() const override
    {
        ++statusReads;
        return enabled;
    }

    bool registerItem(std::string& error) override
    {
        // Counted before the failure check, so refused requests show up too.
        ++registerCalls;
        if (failRequests) {
            error = "login item refused";
            return false;
        }
        // The error string is left as it was on success, so only the return value tells the
        // outcome.
        enabled = true;
        return true;
    }

    bool unregisterItem(std::string& error) override
    {
        ++unregisterCalls;
        if (failRequests) {
            error = "login item refused";
            return false;
        }
        enabled = false;
        return true;
    }

    bool enabled = false;
    bool failRequests = false;
    int registerCalls = 0;
    int unregisterCalls = 0;
    mutable int statusReads = 0;
};

} // namespace orvane::test
