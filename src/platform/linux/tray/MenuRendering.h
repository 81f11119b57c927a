#pragma once
// What every renderer of the menu model (dbusmenu, the XEmbed QMenu) reads the same way.
#include "platform/MenuModel.h"

#include <cstdint>
#include <string>
#include <utility>

namespace orvane::os {

// The modifiers of a key equivalent as keys of a PC keyboard.
struct MenuModifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
};

// Command shortcuts of the platform the menu was designed on are Control shortcuts here, and
// Option is Alt.
MenuModifiers menuModifiers(uint64_t modifierMask);

// An entry's title as shown here: the Option sign, which a PC keyboard does not have, reads "Alt+".
std::string menuEntryText(const std::string& title);

// Entries that show a tick box whether or not they are ticked now: stations, slot choices, login.
bool isTickable(const MenuEntry& entry);

// The ticked station entry, at any depth: choosing it again pauses or resumes it. None when no
// station is current.
const MenuEntry* currentStationEntry(const MenuModel& menu);

} // namespace orvane::os
