#include "hotkeys/ShortcutKeys.h"

#include <X11/keysym.h>

#include <array>

namespace orvane::os {

namespace {

// Modifier bits of the original hot-key service.
constexpr uint32_t kCmdKey = 0x0100;
constexpr uint32_t kShiftKey = 0x0200;
constexpr uint32_t kOptionKey = 0x0800;
constexpr uint32_t kControlKey = 0x1000;

struct KeyEntry {
    uint32_t keyCode; // virtual key code of the original layout
    uint32_t keysym;
    const char* name;
};

// The main row's digits; their virtual key codes follow the physical layout, not the digits' order.
constexpr std::array<KeyEntry, 10> kDigitRow { {
    { 18, XK_1, "1" },
    { 19, XK_2, "2" },
    { 20, XK_3, "3" },
    { 21, XK_4, "4" },
    { 23, XK_5, "5" },
    { 22, XK_6, "6" },
    { 26, XK_7, "7" },
    { 28, XK_8, "8" },
    { 25, XK_9, "9" },
    { 29, XK_0, "0" },
} };

struct ModifierEntry {
    uint32_t original;
    ShortcutModifier modifier;
    const char* displayName;
    const char* portalName;
};

// In the order people write them: "Ctrl+Alt+1".
constexpr std::array<ModifierEntry, 4> kModifiers { {
    { kControlKey, kShortcutControl, "Ctrl", "CTRL" },
    { kOptionKey, kShortcutAlt, "Alt", "ALT" },
    { kShiftKey, kShortcutShift, "Shift", "SHIFT" },
    { kCmdKey, kShortcutSuper, "Super", "LOGO" },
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
    Shortcut shortcut;
    bool known = false;
    for (const KeyEntry& entry : kDigitRow) {
        if (entry.keyCode == keyCode) {
            shortcut.keysym = entry.keysym;
            shortcut.keyName = entry.name;
            known = true;
            break;
        }
    }
    if (!known)
        return std::nullopt;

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

std::string portalTrigger(const Shortcut& shortcut)
{
    return joined(shortcut, true);
}

} // namespace orvane::os
