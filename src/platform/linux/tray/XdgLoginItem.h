#pragma once
// Launch at login as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/orvanemenu.desktop.
#include "platform/LoginItem.h"

#include <string>

namespace orvane::os {

class XdgLoginItem final : public LoginItemService {
public:
    // The entry of the running program in the user's autostart folder.
    XdgLoginItem();
    // An entry at `entryPath` that starts `programPath`; an empty program path means the running one.
    XdgLoginItem(std::string entryPath, std::string programPath);

    // $XDG_CONFIG_HOME/autostart/orvanemenu.desktop, with ~/.config when that is unset or relative.
    static std::string defaultEntryPath();
    // The Exec value that runs `program` with no arguments, quoted and escaped so that every
    // reader of desktop entries gets back exactly `program`, whatever characters it holds.
    static std::string execValue(std::string_view program);

    // Whether the entry exists and is not hidden (Hidden=true).
    bool isEnabled() const override;
    // Writes the entry whole or not at all.
    bool registerItem(std::string& error) override;
    // Removes the entry; an entry that is already gone is no failure.
    bool unregisterItem(std::string& error) override;

    const std::string& entryPath() const { return entryPath_; }

private:
    std::string entryPath_;
    std::string programPath_;
};

} // namespace orvane::os
