#pragma once
// What every renderer of the menu model (dbusmenu, the XEmbed QMenu) reads the same way.
#include "platform/MenuModel.h"

#include <string>

namespace orvane::os {

// An entry's title as shown here: the Option sign, which a PC keyboard does not have, reads "Alt+".
std::string menuEntryText(const std::string& title);

// Entries that show a tick box whether or not they are ticked now: stations, slot choices, login.
bool isTickable(const MenuEntry& entry);

// One choice out of several: the station that plays, the station a shortcut slot starts.
bool isChoiceOfOne(const MenuEntry& entry);

// The ticked station entry, at any depth: choosing it again pauses or resumes it. None when no
// station is current.
const MenuEntry* currentStationEntry(const MenuModel& menu);

} // namespace orvane::os
