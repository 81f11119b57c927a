#pragma once
#include <string>

namespace orvane {

// Starting the program when the user logs in.
class LoginItemService {
public:
    static constexpr int kNotRegistered = 0;
    static constexpr int kEnabled = 1;
    static constexpr int kRequiresApproval = 2;
    static constexpr int kNotFound = 3;

    virtual ~LoginItemService() = default;
    virtual int status() const = 0;
    // Each returns false and fills `error` when the request fails.
    virtual bool registerItem(std::string& error) = 0;
    virtual bool unregisterItem(std::string& error) = 0;
};

} // namespace orvane
