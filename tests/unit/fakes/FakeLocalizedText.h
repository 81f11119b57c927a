#pragma once
// Menu texts from a table; a key without a text comes back as the key, as the real lookup does.
#include "platform/LocalizedText.h"

#include <map>
#include <string>

namespace orvane::test {

class FakeLocalizedText : public LocalizedText {
public:
    std::string localizedString(const std::string& key) const override
    {
        ++lookups;
        const auto found = texts.find(key);
        return found == texts.end() ? key : found->second;
    }

    std::map<std::string, std::string> texts {
        { "nations", "Nations" },
        { "local_stations", "Local Stations" },
        { "launch_at_login", "Launch at Login" },
        { "keyboard_shortcuts", "Keyboard Shortcuts" },
        { "hotkey_none", "None" },
        { "check_for_updates", "Check for Updates\xE2\x80\xA6" },
        { "quit", "Quit" },
    };
    mutable int lookups = 0;
};

} // namespace orvane::test
