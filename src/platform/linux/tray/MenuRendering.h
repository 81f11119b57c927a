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

// UTF-8 text that a renderer takes as a std::string, or as a QString (anything with a
// fromStdString()) while some are written with Qt.
class MenuText {
public:
    explicit MenuText(std::string text)
        : text_(std::move(text))
    {
    }
    operator const std::string&() const { return text_; }
    template <typename Text, typename = decltype(Text::fromStdString(std::string()))>
    operator Text() const
    {
        return Text::fromStdString(text_);
    }

private:
    std::string text_;
};

// An entry's title as shown here: the Option sign, which a PC keyboard does not have, reads "Alt+".
MenuText menuEntryText(const std::string& title);

// Entries that show a tick box whether or not they are ticked now: stations, slot choices, login.
bool isTickable(const MenuEntry& entry);

// The ticked station entry, at any depth: choosing it again pauses or resumes it. None when no
// station is current.
const MenuEntry* currentStationEntry(const MenuModel& menu);

} // namespace orvane::os
