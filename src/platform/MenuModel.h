#pragma once
// The platform-neutral menu tree that the menu logic builds and the status item renders.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane {

struct MenuEntry;
using MenuModel = std::vector<MenuEntry>;

// Choosing a station: it plays, or, when it is the current one, pauses or resumes.
struct ChooseStation {
    std::string stationId;
    bool operator==(const ChooseStation&) const = default;
};

// Putting a station into a shortcut slot (0 for Alt+1), or emptying the slot.
struct AssignSlot {
    int slot = 0;
    std::optional<std::string> stationId; // none empties the slot
    bool operator==(const AssignSlot&) const = default;
};

enum class MenuCommand {
    toggleLaunchAtLogin,
    checkForUpdates,
    quit,
};

// What choosing an entry does; std::monostate for an entry that does nothing.
using MenuAction = std::variant<std::monostate, ChooseStation, AssignSlot, MenuCommand>;

// Whether `action` is `command`. (Comparing with a whole MenuAction built for the purpose makes
// GCC 12 under AddressSanitizer warn that the temporary's string may be used uninitialized.)
inline bool isCommand(const MenuAction& action, MenuCommand command)
{
    const MenuCommand* held = std::get_if<MenuCommand>(&action);
    return held != nullptr && *held == command;
}

// Receives the actions of the entries that name it. The menu holds its targets weakly.
class MenuActionTarget {
public:
    virtual ~MenuActionTarget() = default;
    virtual void performMenuAction(const MenuAction& action) = 0;
};

// A key combination shown beside an entry: Ctrl+Q, Alt+1.
struct MenuShortcut {
    enum class Modifier { control, alt };
    Modifier modifier = Modifier::control;
    std::string key; // as typed, lower case: "q", "1"

    bool operator==(const MenuShortcut&) const = default;
};

struct MenuEntry {
    bool isSeparator = false;
    std::string title;
    MenuAction action;
    // None: the status item carries out MenuCommand::quit itself; any other action is dropped.
    std::weak_ptr<MenuActionTarget> target;
    bool checked = false;
    std::optional<MenuShortcut> shortcut;
    std::shared_ptr<const MenuModel> submenu;

    static MenuEntry separator()
    {
        MenuEntry entry;
        entry.isSeparator = true;
        return entry;
    }
};

} // namespace orvane
