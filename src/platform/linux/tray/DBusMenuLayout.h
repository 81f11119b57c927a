#pragma once
// One menu model seen as dbusmenu items: ids and properties.
#include "platform/MenuModel.h"
#include "tray/DBusTypes.h"

#include <glib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane::os {

// A title as a dbusmenu label: clients read "_" as a mnemonic marker, so each one is doubled.
std::string dbusMenuLabel(const std::string& title);
// A shortcut as dbusmenu writes it: [["Alt", "2"]].
DBusMenuShortcut dbusMenuShortcut(const MenuShortcut& shortcut);
// Every property of the entry that differs from the dbusmenu defaults.
DBusMenuProperties dbusMenuProperties(const MenuEntry& entry);
// Whether a client must be given the entry under a new id to show it right: some panels (XFCE's)
// draw a shortcut hint once per id and never redraw it.
bool needsNewId(const MenuEntry& before, const MenuEntry& after);

// The menu as a host shows it that opens one level of submenus only (GNOME Shell's): a submenu
// of submenus is laid out in place, under its title as a heading of its own.
MenuModel withShallowSubmenus(const MenuModel& menu);

// Ids for the entries of one model; the root is 0. A layout made after another over a menu of
// the same shape keeps each entry's id, except where needsNewId; over another shape every entry
// gets a new id. Ids are never reused, so a click on an entry of an old menu finds nothing.
// Made on demand after each rebuild.
class DBusMenuLayout {
public:
    static constexpr int kRootId = 0;

    explicit DBusMenuLayout(std::shared_ptr<const MenuModel> model, const DBusMenuLayout* previous = nullptr);

    const std::shared_ptr<const MenuModel>& model() const { return model_; }
    bool contains(int id) const { return indexOf_.contains(id); }
    // The entry with this id; none for the root and for ids the menu lacks.
    const MenuEntry* entry(int id) const;
    // Properties of `id` restricted to `names`, or all of them when `names` is empty.
    DBusMenuProperties properties(int id, const std::vector<std::string>& names) const;
    // (ia{sv}av), floating: the entry `id` and, `depth` levels down (all when negative), its
    // children, each child as a variant holding the same structure. Marks the children it carries
    // as sent.
    GVariant* toVariant(int id, int depth, const std::vector<std::string>& names) const;
    // The ids of the root and every entry, in menu order.
    std::vector<int> ids() const;
    // The id of the entry at this position in menu order (0 is the root).
    int idAt(std::size_t position) const { return nodes_[position].id; }

    template <typename Visit> void forEachChild(int id, Visit&& visit) const
    {
        const std::size_t index = indexOf_.at(id);
        const int end = nodes_[index].end;
        for (int child = static_cast<int>(index) + 1; child < end; child = nodes_[static_cast<std::size_t>(child)].end)
            visit(nodes_[static_cast<std::size_t>(child)].id);
    }

    // Whether a layout reply has carried this entry's children since the menu was last replaced:
    // what AboutToShow answers (negated) so that a client refreshes a submenu it has not seen.
    bool childrenSent(int id) const { return childrenSent_[indexOf_.at(id)]; }
    void markChildrenSent(int id) const { childrenSent_[indexOf_.at(id)] = true; }

private:
    struct Node {
        const MenuEntry* entry;
        int end; // one past the last position of this entry's subtree
        int id;
    };
    void append(const MenuModel& menu);
    bool sameShape(const DBusMenuLayout& other) const;

    std::shared_ptr<const MenuModel> model_;
    std::vector<Node> nodes_;
    std::unordered_map<int, std::size_t> indexOf_;
    int nextId_ = kRootId + 1;
    mutable std::vector<bool> childrenSent_;
};

} // namespace orvane::os
