#pragma once
// What a shortcut of the hot-key logic means on a Linux desktop: a key named by its keysym and a
// set of modifiers, shared by the X11 grabs and the desktop portal.
#include "platform/HotkeyService.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::os {

struct Shortcut {
    uint32_t keysym = 0; // X/xkb keysym of the key, e.g. XK_1
    std::string keyName; // its xkb name, e.g. "1"
    uint32_t modifiers = 0; // HotkeyModifier bits

    bool operator==(const Shortcut&) const = default;
};

// None for a digit outside 0 to 9 or a modifier bit that HotkeyModifier does not name.
std::optional<Shortcut> translateShortcut(HotkeyShortcut shortcut);

// As people read it, for messages: "Alt+3".
std::string displayName(const Shortcut& shortcut);

// As the desktop portal's shortcut triggers write it: "ALT+3".
std::string portalTrigger(const Shortcut& shortcut);

// Where a shortcut cannot be had, the desktop or the compositor can bind a key to the command
// that does the same: "orvanemenu --slot 3" for slot 2 (Alt+3), and for all five slots.
std::string slotCommand(int slot);
inline constexpr const char* kSlotCommands = "orvanemenu --slot 1 ... orvanemenu --slot 5";

} // namespace orvane::os
