#include "tray/MenuRendering.h"

namespace orvane::os {

namespace {

// Modifier flags beside the two the menu model names, with the same platform's values.
constexpr uint64_t kShiftModifier = 0x20000;
constexpr uint64_t kControlModifier = 0x40000;

// U+2325, the Option key sign.
const QString kOptionSign = QStringLiteral("\u2325");

} // namespace

MenuModifiers menuModifiers(uint64_t modifierMask)
{
    return MenuModifiers {
        .control = (modifierMask & (MenuModifier::command | kControlModifier)) != 0,
        .alt = (modifierMask & MenuModifier::option) != 0,
        .shift = (modifierMask & kShiftModifier) != 0,
    };
}

QString menuEntryText(const std::string& title)
{
    QString text = QString::fromStdString(title);
    text.replace(kOptionSign, QStringLiteral("Alt+"));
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
