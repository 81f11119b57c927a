#pragma once
#include <string>

namespace orvane {

// Starting the program when the user logs in.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    // Whether the program starts at login now.
    virtual bool isEnabled() const = 0;
    // Each returns false and fills `error` when the request fails.
    virtual bool registerItem(std::string& error) = 0;
    virtual bool unregisterItem(std::string& error) = 0;
};

} // namespace orvane
