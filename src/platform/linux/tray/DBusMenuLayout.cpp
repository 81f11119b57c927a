#include "tray/DBusMenuLayout.h"

#include "tray/MenuRendering.h"

namespace orvane::os {

namespace {

const QString kLabel = QStringLiteral("label");
const QString kType = QStringLiteral("type");
const QString kEnabled = QStringLiteral("enabled");
const QString kToggleType = QStringLiteral("toggle-type");
const QString kToggleState = QStringLiteral("toggle-state");
const QString kShortcut = QStringLiteral("shortcut");
const QString kChildrenDisplay = QStringLiteral("children-display");

bool opensSubmenu(const MenuEntry& entry)
{
    return entry.submenu && !entry.isSeparator;
}

bool holdsSubmenus(const MenuEntry& entry)
{
    if (!opensSubmenu(entry))
        return false;
    for (const MenuEntry& child : *entry.submenu) {
        if (opensSubmenu(child))
            return true;
    }
    return false;
}

} // namespace

QString dbusMenuLabel(const std::string& title)
{
    QString label = menuEntryText(title);
    label.replace(QLatin1Char('_'), QLatin1String("__"));
    return label;
}

DBusMenuShortcut dbusMenuShortcut(const std::string& keyEquivalent, uint64_t modifierMask)
{
    if (keyEquivalent.empty())
        return {};
    const MenuModifiers modifiers = menuModifiers(modifierMask);
    QStringList chord;
    if (modifiers.control)
        chord << QStringLiteral("Control");
    if (modifiers.alt)
        chord << QStringLiteral("Alt");
    if (modifiers.shift)
        chord << QStringLiteral("Shift");
    chord << QString::fromStdString(keyEquivalent);
    return { chord };
}

QVariantMap dbusMenuProperties(const MenuEntry& entry)
{
    QVariantMap properties;
    if (entry.isSeparator) {
        properties.insert(kType, QStringLiteral("separator"));
        return properties;
    }
    properties.insert(kLabel, dbusMenuLabel(entry.title));
    // An entry that neither acts nor opens a submenu cannot be chosen.
    if (entry.action == MenuAction::none && !entry.submenu)
        properties.insert(kEnabled, false);
    if (isTickable(entry)) {
        properties.insert(kToggleType, QStringLiteral("checkmark"));
        properties.insert(kToggleState, entry.state != 0 ? 1 : 0);
    }
    if (!entry.keyEquivalent.empty())
        properties.insert(kShortcut, QVariant::fromValue(dbusMenuShortcut(entry.keyEquivalent, entry.modifierMask)));
    if (entry.submenu)
        properties.insert(kChildrenDisplay, QStringLiteral("submenu"));
    return properties;
}

bool needsNewId(const MenuEntry& before, const MenuEntry& after)
{
    if (before.keyEquivalent != after.keyEquivalent)
        return true;
    return !before.keyEquivalent.empty() && before.modifierMask != after.modifierMask;
}

MenuModel withShallowSubmenus(const MenuModel& menu)
{
    MenuModel shallow;
    shallow.reserve(menu.size() + 16);
    for (std::size_t i = 0; i < menu.size(); ++i) {
        const MenuEntry& entry = menu[i];
        if (!holdsSubmenus(entry)) {
            shallow.push_back(entry);
            continue;
        }
        // Separators set the group apart, without doubling one that is already there.
        if (!shallow.empty() && !shallow.back().isSeparator)
            shallow.push_back(MenuEntry::separator());
        MenuEntry heading;
        heading.title = entry.title;
        shallow.push_back(std::move(heading));
        shallow.insert(shallow.end(), entry.submenu->begin(), entry.submenu->end());
        if (i + 1 < menu.size() && !menu[i + 1].isSeparator)
            shallow.push_back(MenuEntry::separator());
    }
    return shallow;
}

DBusMenuLayout::DBusMenuLayout(std::shared_ptr<const MenuModel> model, const DBusMenuLayout* previous)
    : model_(std::move(model))
{
    nodes_.push_back({ nullptr, 0, kRootId });
    if (model_)
        append(*model_);
    nodes_[0].end = static_cast<int>(nodes_.size());

    const bool keepIds = previous != nullptr && sameShape(*previous);
    if (previous != nullptr)
        nextId_ = previous->nextId_;
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
        const Node& before = keepIds ? previous->nodes_[i] : nodes_[i];
        nodes_[i].id = keepIds && !needsNewId(*before.entry, *nodes_[i].entry) ? before.id : nextId_++;
    }
    indexOf_.reserve(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        indexOf_.emplace(nodes_[i].id, i);
    childrenSent_.assign(nodes_.size(), false);
}

void DBusMenuLayout::append(const MenuModel& menu)
{
    for (const MenuEntry& entry : menu) {
        const std::size_t index = nodes_.size();
        nodes_.push_back({ &entry, 0, 0 });
        if (opensSubmenu(entry))
            append(*entry.submenu);
        nodes_[index].end = static_cast<int>(nodes_.size());
    }
}

bool DBusMenuLayout::sameShape(const DBusMenuLayout& other) const
{
    if (nodes_.size() != other.nodes_.size())
        return false;
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
        const Node& a = nodes_[i];
        const Node& b = other.nodes_[i];
        if (a.end != b.end || a.entry->isSeparator != b.entry->isSeparator
            || opensSubmenu(*a.entry) != opensSubmenu(*b.entry))
            return false;
    }
    return true;
}

const MenuEntry* DBusMenuLayout::entry(int id) const
{
    const auto found = indexOf_.find(id);
    return found == indexOf_.end() ? nullptr : nodes_[found->second].entry;
}

std::vector<int> DBusMenuLayout::ids() const
{
    std::vector<int> all;
    all.reserve(nodes_.size());
    for (const Node& node : nodes_)
        all.push_back(node.id);
    return all;
}

QVariantMap DBusMenuLayout::properties(int id, const QStringList& names) const
{
    if (!contains(id))
        return {};
    QVariantMap all;
    if (const MenuEntry* node = entry(id))
        all = dbusMenuProperties(*node);
    else
        all.insert(kChildrenDisplay, QStringLiteral("submenu"));
    if (names.isEmpty())
        return all;
    QVariantMap chosen;
    for (const QString& name : names) {
        const auto found = all.constFind(name);
        if (found != all.constEnd())
            chosen.insert(name, *found);
    }
    return chosen;
}

} // namespace orvane::os
