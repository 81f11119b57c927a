#pragma once
#include <string>

namespace orvane {

// Menu texts by key in the user's language; a key without a text comes back as the key itself.
class LocalizedText {
public:
    virtual ~LocalizedText() = default;
    virtual std::string localizedString(const std::string& key) const = 0;
};

} // namespace orvane
