#pragma once
// What a registered key code and modifier set mean on a Linux desktop: a key named by its keysym
// and a set of modifiers, shared by the X11 grabs and the desktop portal.
#include <cstdint>
#include <optional>
#include <string>

namespace orvane::os {

// Modifier keys a shortcut can hold, independent of any one windowing system.
enum ShortcutModifier : uint32_t {
    kShortcutShift = 1u << 0,
    kShortcutControl = 1u << 1,
    kShortcutAlt = 1u << 2,
    kShortcutSuper = 1u << 3,
};

struct Shortcut {
    uint32_t keysym = 0; // X/xkb keysym of the key, e.g. XK_1
    std::string keyName; // its xkb name, e.g. "1"
    uint32_t modifiers = 0; // ShortcutModifier bits

    bool operator==(const Shortcut&) const = default;
};

// Translates a key code of the original keyboard layout and its modifier bits (cmdKey, shiftKey,
// optionKey, controlKey). None for a key outside the main digit row or a modifier bit that has no
// counterpart here (Caps Lock, the right-hand variants).
std::optional<Shortcut> translateShortcut(uint32_t keyCode, uint32_t modifiers);

// As people read it, for messages: "Alt+3".
std::string displayName(const Shortcut& shortcut);

// As the desktop portal's shortcut triggers write it: "ALT+3".
std::string portalTrigger(const Shortcut& shortcut);

// Where a shortcut cannot be had, the desktop or the compositor can bind a key to the command
// that does the same: "orvanemenu --slot 3" for the slot of the key 3, and for all five slots.
std::string slotCommand(const Shortcut& shortcut);
inline constexpr const char* kSlotCommands = "orvanemenu --slot 1 ... orvanemenu --slot 5";

} // namespace orvane::os
