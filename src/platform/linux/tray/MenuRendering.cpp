/*
 * Settles how entries read and which of them carry a tick, working from titles, actions and
 * checked flags alone, and finds the current station by a recursive search.
 */
#include "tray/MenuRendering.h"

#include <string_view>

namespace orvane::os {

namespace {

// U+2325, the Option key sign, in UTF-8.
constexpr std::string_view kOptionSign = "\xE2\x8C\xA5";
constexpr std::string_view kOptionText = "Alt+";

} // namespace

std::string menuEntryText(const std::string& title)
{
    std::string text = title;
    // The search resumes after the inserted text, so each sign is replaced once and the loop ends.
    for (std::size_t at = text.find(kOptionSign); at != std::string::npos;
         at = text.find(kOptionSign, at + kOptionText.size()))
        text.replace(at, kOptionSign.size(), kOptionText);
    return text;
}

bool isChoiceOfOne(const MenuEntry& entry)
{
    return std::holds_alternative<ChooseStation>(entry.action) || std::holds_alternative<AssignSlot>(entry.action);
}

bool isTickable(const MenuEntry& entry)
{
    // A ticked entry of another kind also qualifies, but only while it is ticked.
    return isChoiceOfOne(entry) || isCommand(entry.action, MenuCommand::toggleLaunchAtLogin) || entry.checked;
}

// Searches depth first in menu order and returns the first match. The pointer refers into the
// given menu, so it must not outlive it.
const MenuEntry* currentStationEntry(const MenuModel& menu)
{
    for (const MenuEntry& entry : menu) {
        if (entry.isSeparator)
            continue;
        if (std::holds_alternative<ChooseStation>(entry.action) && entry.checked)
            return &entry;
        if (entry.submenu) {
            if (const MenuEntry* found = currentStationEntry(*entry.submenu))
                return found;
        }
    }
    return nullptr;
}

} // namespace orvane::os
