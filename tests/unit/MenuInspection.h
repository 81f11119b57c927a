#pragma once
// Reading a built menu the way a user sees it, and choosing entries the way the platform does.
#include "platform/MenuModel.h"

#include <string>
#include <vector>

namespace orvane::test {

// The first entry titled `title`, depth-first through submenus; null when there is none.
inline const MenuEntry* findEntry(const MenuModel& menu, const std::string& title)
{
    for (const auto& entry : menu) {
        if (!entry.isSeparator && entry.title == title) {
            return &entry;
        }
        if (entry.submenu) {
            if (const auto* found = findEntry(*entry.submenu, title)) {
                return found;
            }
        }
    }
    return nullptr;
}

// Every entry of the tree, separators and submenu holders included.
inline std::size_t countEntries(const MenuModel& menu)
{
    std::size_t count = menu.size();
    for (const auto& entry : menu) {
        if (entry.submenu) {
            count += countEntries(*entry.submenu);
        }
    }
    return count;
}

// The entries whose action is of kind `Action` (ChooseStation, AssignSlot…), depth-first in menu order.
template <typename Action> std::vector<const MenuEntry*> entriesWith(const MenuModel& menu)
{
    std::vector<const MenuEntry*> found;
    for (const auto& entry : menu) {
        if (!entry.isSeparator && std::holds_alternative<Action>(entry.action)) {
            found.push_back(&entry);
        }
        if (entry.submenu) {
            const auto inner = entriesWith<Action>(*entry.submenu);
            found.insert(found.end(), inner.begin(), inner.end());
        }
    }
    return found;
}

// One line per entry of one level: "---" for a separator, "Title[n]" for a submenu of n entries.
inline std::vector<std::string> outline(const MenuModel& menu)
{
    std::vector<std::string> lines;
    for (const auto& entry : menu) {
        if (entry.isSeparator) {
            lines.emplace_back("---");
        } else if (entry.submenu) {
            lines.push_back(entry.title + "[" + std::to_string(entry.submenu->size()) + "]");
        } else {
            lines.push_back(entry.title);
        }
    }
    return lines;
}

// Sends the entry's action to its target, as the platform does when the user chooses it. The
// action is a copy: it may replace the menu that held the entry. False without a live target.
inline bool choose(const MenuEntry& entry)
{
    const MenuAction action = entry.action;
    const auto target = entry.target.lock();
    if (!target) {
        return false;
    }
    target->performMenuAction(action);
    return true;
}

} // namespace orvane::test
