#include "tray/MenuRendering.h"

#include <string_view>
#include <utility>

namespace orvane::os {

namespace {

// Modifier flags beside the two the menu model names, with the same platform's values.
constexpr uint64_t kShiftModifier = 0x20000;
constexpr uint64_t kControlModifier = 0x40000;

// U+2325, the Option key sign, in UTF-8.
constexpr std::string_view kOptionSign = "\xE2\x8C\xA5";
constexpr std::string_view kOptionText = "Alt+";

} // namespace

MenuModifiers menuModifiers(uint64_t modifierMask)
{
    return MenuModifiers {
        .control = (modifierMask & (MenuModifier::command | kControlModifier)) != 0,
        .alt = (modifierMask & MenuModifier::option) != 0,
        .shift = (modifierMask & kShiftModifier) != 0,
    };
}

std::string menuEntryText(const std::string& title)
{
    std::string text = title;
    for (std::size_t at = text.find(kOptionSign); at != std::string::npos;
         at = text.find(kOptionSign, at + kOptionText.size()))
        text.replace(at, kOptionSign.size(), kOptionText);
    return text;
}

bool isTickable(const MenuEntry& entry)
{
    switch (entry.action) {
    case MenuAction::channelSelected:
    case MenuAction::assignHotkey:
    case MenuAction::toggleLaunchAtLogin:
        return true;
    default:
        return entry.state != 0;
    }
}

const MenuEntry* currentStationEntry(const MenuModel& menu)
{
    for (const MenuEntry& entry : menu) {
        if (entry.isSeparator)
            continue;
        if (entry.action == MenuAction::channelSelected && entry.state != 0)
            return &entry;
        if (entry.submenu) {
            if (const MenuEntry* found = currentStationEntry(*entry.submenu))
                return found;
        }
    }
    return nullptr;
}

} // namespace orvane::os
