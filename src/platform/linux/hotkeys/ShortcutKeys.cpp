#include "hotkeys/ShortcutKeys.h"

#include "platform/HotkeyKeys.h"

#include <X11/keysym.h>

#include <array>

namespace orvane::os {

namespace {

struct ModifierEntry {
    uint32_t original;
    ShortcutModifier modifier;
    const char* displayName;
    const char* portalName;
};

// In the order people write them: "Ctrl+Alt+1".
constexpr std::array<ModifierEntry, 4> kModifiers { {
    { controlKey, kShortcutControl, "Ctrl", "CTRL" },
    { optionKey, kShortcutAlt, "Alt", "ALT" },
    { shiftKey, kShortcutShift, "Shift", "SHIFT" },
    { cmdKey, kShortcutSuper, "Super", "LOGO" },
} };

std::string joined(const Shortcut& shortcut, bool forPortal)
{
    std::string text;
    for (const ModifierEntry& entry : kModifiers) {
        if (shortcut.modifiers & entry.modifier) {
            text += forPortal ? entry.portalName : entry.displayName;
            text += '+';
        }
    }
    return text + shortcut.keyName;
}

} // namespace

std::optional<Shortcut> translateShortcut(uint32_t keyCode, uint32_t modifiers)
{
    const std::optional<int> digit = digitForKeyCode(keyCode);
    if (!digit)
        return std::nullopt;
    Shortcut shortcut;
    // The digits' keysyms are consecutive, and their xkb names are the digits themselves.
    shortcut.keysym = XK_0 + uint32_t(*digit);
    shortcut.keyName = std::string(1, char('0' + *digit));

    uint32_t unmapped = modifiers;
    for (const ModifierEntry& entry : kModifiers) {
        if (modifiers & entry.original) {
            shortcut.modifiers |= entry.modifier;
            unmapped &= ~entry.original;
        }
    }
    if (unmapped != 0)
        return std::nullopt;
    return shortcut;
}

std::string displayName(const Shortcut& shortcut)
{
    return joined(shortcut, false);
}

std::string slotCommand(const Shortcut& shortcut)
{
    // The key's name is the slot's digit: the hot keys are the digits of the main row.
    return "orvanemenu --slot " + shortcut.keyName;
}

std::string portalTrigger(const Shortcut& shortcut)
{
    return joined(shortcut, true);
}

} // namespace orvane::os
