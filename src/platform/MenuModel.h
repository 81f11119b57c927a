#pragma once
// The platform-neutral menu tree that the menu logic builds and the status item renders.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

struct MenuEntry;
using MenuModel = std::vector<MenuEntry>;

// What choosing an entry does; the name under which the entry's target receives it.
enum class MenuAction {
    none,
    channelSelected,
    assignHotkey,
    toggleLaunchAtLogin,
    checkForUpdates,
    terminate,
};

// Modifier flags of a key equivalent, with the values of the platform the menu was designed on.
namespace MenuModifier {
inline constexpr uint64_t option = 0x80000;
inline constexpr uint64_t command = 0x100000;
} // namespace MenuModifier

// Receives the actions of the entries that name it. The menu holds its targets weakly.
class MenuActionTarget {
public:
    virtual ~MenuActionTarget() = default;
    virtual void performMenuAction(MenuAction action, const MenuEntry& sender) = 0;
};

struct MenuEntry {
    bool isSeparator = false;
    std::string title;
    MenuAction action = MenuAction::none;
    // None sends the action to the application itself (only `terminate` goes there).
    std::weak_ptr<MenuActionTarget> target;
    int64_t tag = 0;
    int state = 0; // 0 off, 1 on (ticked)
    std::string keyEquivalent;
    uint64_t modifierMask = MenuModifier::command;
    std::shared_ptr<const MenuModel> submenu;

    static MenuEntry separator()
    {
        MenuEntry entry;
        entry.isSeparator = true;
        return entry;
    }
};

} // namespace orvane
