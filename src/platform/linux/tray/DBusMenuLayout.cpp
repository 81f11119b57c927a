#include "tray/DBusMenuLayout.h"

namespace orvane::os {

namespace {

// Modifier flags beside the two the menu model names, with the same platform's values.
constexpr uint64_t kShiftModifier = 0x20000;
constexpr uint64_t kControlModifier = 0x40000;

const QString kLabel = QStringLiteral("label");
const QString kType = QStringLiteral("type");
const QString kEnabled = QStringLiteral("enabled");
const QString kToggleType = QStringLiteral("toggle-type");
const QString kToggleState = QStringLiteral("toggle-state");
const QString kShortcut = QStringLiteral("shortcut");
const QString kChildrenDisplay = QStringLiteral("children-display");

} // namespace

QString dbusMenuLabel(const std::string& title)
{
    QString label = QString::fromStdString(title);
    label.replace(QLatin1Char('_'), QLatin1String("__"));
    return label;
}

DBusMenuShortcut dbusMenuShortcut(const std::string& keyEquivalent, uint64_t modifierMask)
{
    if (keyEquivalent.empty())
        return {};
    QStringList chord;
    // Command shortcuts of the platform the menu was designed on are Control shortcuts here.
    if (modifierMask & (MenuModifier::command | kControlModifier))
        chord << QStringLiteral("Control");
    if (modifierMask & MenuModifier::option)
        chord << QStringLiteral("Alt");
    if (modifierMask & kShiftModifier)
        chord << QStringLiteral("Shift");
    chord << QString::fromStdString(keyEquivalent);
    return { chord };
}

bool isTickable(const MenuEntry& entry)
{
    switch (entry.action) {
    case MenuAction::channelSelected:
    case MenuAction::assignHotkey:
    case MenuAction::toggleLaunchAtLogin:
        return true;
    default:
        return entry.state != 0;
    }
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

DBusMenuLayout::DBusMenuLayout(std::shared_ptr<const MenuModel> model)
    : model_(std::move(model))
{
    nodes_.push_back({ nullptr, 0 });
    if (model_)
        append(*model_);
    nodes_[0].end = static_cast<int>(nodes_.size());
    childrenSent_.assign(nodes_.size(), false);
}

void DBusMenuLayout::append(const MenuModel& menu)
{
    for (const MenuEntry& entry : menu) {
        const std::size_t index = nodes_.size();
        nodes_.push_back({ &entry, 0 });
        if (entry.submenu && !entry.isSeparator)
            append(*entry.submenu);
        nodes_[index].end = static_cast<int>(nodes_.size());
    }
}

const MenuEntry* DBusMenuLayout::entry(int id) const
{
    return contains(id) ? nodes_[static_cast<std::size_t>(id)].entry : nullptr;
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
