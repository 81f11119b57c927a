/*
 * Checks a requested digit and modifier set, turns it into a keysym, key name and modifier bits,
 * and writes that result either for people or for the portal from one table of names.
 */
#include "hotkeys/ShortcutKeys.h"

#include <X11/keysym.h>

#include <array>

namespace orvane::os {

namespace {

struct ModifierName {
    HotkeyModifier modifier;
    const char* displayName;
    const char* portalName;
};

// In the order people write them: "Ctrl+Alt+1".
constexpr std::array<ModifierName, 4> kModifiers { {
    { kHotkeyControl, "Ctrl", "CTRL" },
    { kHotkeyAlt, "Alt", "ALT" },
    { kHotkeyShift, "Shift", "SHIFT" },
    { kHotkeySuper, "Super", "LOGO" },
} };

// A new modifier belongs here and in kModifiers: with only this mask extended, translation would
// accept it but the text would omit it.
constexpr uint32_t kKnownModifiers = kHotkeyShift | kHotkeyControl | kHotkeyAlt | kHotkeySuper;

std::string joined(const Shortcut& shortcut, bool forPortal)
{
    std::string text;
    // The table's order, not the bit values, decides the text; no modifiers leaves the bare key
    // name.
    for (const ModifierName& entry : kModifiers) {
        if (shortcut.modifiers & entry.modifier) {
            text += forPortal ? entry.portalName : entry.displayName;
            text += '+';
        }
    }
    return text + shortcut.keyName;
}

} // namespace

std::optional<Shortcut> translateShortcut(HotkeyShortcut requested)
{
    // Checked before the arithmetic below, where digit 10 would yield the key name ":".
    if (requested.digit < 0 || requested.digit > 9 || (requested.modifiers & ~kKnownModifiers) != 0)
        return std::nullopt;
    Shortcut shortcut;
    // The digits' keysyms are consecutive, and their xkb names are the digits themselves.
    shortcut.keysym = XK_0 + uint32_t(requested.digit);
    shortcut.keyName = std::string(1, char('0' + requested.digit));
    shortcut.modifiers = requested.modifiers;
    return shortcut;
}

std::string displayName(const Shortcut& shortcut)
{
    return joined(shortcut, false);
}

std::string slotCommand(int slot)
{
    // Slots count from 0 here, from 1 on the command line.
    return "orvanemenu --slot " + std::to_string(slot + 1);
}

std::string portalTrigger(const Shortcut& shortcut)
{
    return joined(shortcut, true);
}

} // namespace orvane::os
