#pragma once
// One menu model seen as dbusmenu items: ids and properties.
#include "platform/MenuModel.h"
#include "tray/DBusTypes.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane::os {

// A title as a dbusmenu label: clients read "_" as a mnemonic marker, so each one is doubled.
QString dbusMenuLabel(const std::string& title);
// A key equivalent as a dbusmenu shortcut ([["Alt", "2"]]); empty when the entry has none.
DBusMenuShortcut dbusMenuShortcut(const std::string& keyEquivalent, uint64_t modifierMask);
// Entries that show a tick box whether or not they are ticked now: stations, slot choices, login.
bool isTickable(const MenuEntry& entry);
// Every property of the entry that differs from the dbusmenu defaults.
QVariantMap dbusMenuProperties(const MenuEntry& entry);

// Ids for the entries of one model: the root is 0 and the entries count from 1 in pre-order,
// so a rebuild with the same shape keeps every entry's id. Made on demand after each rebuild.
class DBusMenuLayout {
public:
    static constexpr int kRootId = 0;

    explicit DBusMenuLayout(std::shared_ptr<const MenuModel> model);

    const std::shared_ptr<const MenuModel>& model() const { return model_; }
    bool contains(int id) const { return id >= 0 && id < static_cast<int>(nodes_.size()); }
    // The entry with this id; none for the root and for ids the menu lacks.
    const MenuEntry* entry(int id) const;
    // Properties of `id` restricted to `names`, or all of them when `names` is empty.
    QVariantMap properties(int id, const QStringList& names) const;

    template <typename Visit> void forEachChild(int id, Visit&& visit) const
    {
        const int end = nodes_[static_cast<std::size_t>(id)].end;
        for (int child = id + 1; child < end; child = nodes_[static_cast<std::size_t>(child)].end)
            visit(child);
    }

    // Whether a layout reply has carried this entry's children since the menu was last replaced:
    // what AboutToShow answers (negated) so that a client refreshes a submenu it has not seen.
    bool childrenSent(int id) const { return childrenSent_[static_cast<std::size_t>(id)]; }
    void markChildrenSent(int id) const { childrenSent_[static_cast<std::size_t>(id)] = true; }

private:
    struct Node {
        const MenuEntry* entry;
        int end; // one past the last id of this entry's subtree
    };
    void append(const MenuModel& menu);

    std::shared_ptr<const MenuModel> model_;
    std::vector<Node> nodes_;
    mutable std::vector<bool> childrenSent_;
};

} // namespace orvane::os
