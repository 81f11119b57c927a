/*
 * Flattens a menu model into a list of nodes in menu order, gives each node an id, and answers
 * lookups and layout replies from that list. The constructor lays out the nodes, compares their
 * shape with the previous layout and then settles the ids; afterwards only the marks for sent
 * children change. Nodes point into the model's entries, which stay alive because the layout
 * shares ownership of the model. Replies are built recursively, with properties computed afresh
 * from the entries.
 */
#include "tray/DBusMenuLayout.h"

#include "tray/MenuRendering.h"

namespace orvane::os {

namespace {

constexpr const char* kLabel = "label";
constexpr const char* kType = "type";
constexpr const char* kEnabled = "enabled";
constexpr const char* kToggleType = "toggle-type";
constexpr const char* kToggleState = "toggle-state";
constexpr const char* kShortcut = "shortcut";
constexpr const char* kChildrenDisplay = "children-display";

// A separator counts as a leaf even if it carries a submenu. Node building and shape comparison
// both rely on this test, so they agree on what has children.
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

std::string dbusMenuLabel(const std::string& title)
{
    // The Option sign is replaced first, so the doubling works on the text as shown: "a_b" becomes
    // "a__b".
    const std::string text = menuEntryText(title);
    std::string label;
    label.reserve(text.size() + 2);
    for (const char c : text) {
        label += c;
        if (c == '_')
            label += '_';
    }
    return label;
}

DBusMenuShortcut dbusMenuShortcut(const MenuShortcut& shortcut)
{
    const char* modifier = shortcut.modifier == MenuShortcut::Modifier::alt ? "Alt" : "Control";
    return DBusMenuShortcut { std::vector<std::string> { modifier, shortcut.key } };
}

DBusMenuProperties dbusMenuProperties(const MenuEntry& entry)
{
    DBusMenuProperties properties;
    // A separator sends its type alone; title, action, tick and shortcut are ignored.
    if (entry.isSeparator) {
        properties.emplace(kType, std::string("separator"));
        return properties;
    }
    properties.emplace(kLabel, dbusMenuLabel(entry.title));
    // An entry that neither acts nor opens a submenu cannot be chosen.
    if (std::holds_alternative<std::monostate>(entry.action) && !entry.submenu)
        properties.emplace(kEnabled, false);
    // One choice out of several (the station that plays, the station a shortcut slot starts) is
    // a radio item: hosts draw a round button (Plasma, XFCE) or a dot (GNOME Shell), and a tick
    // box only beside a setting that is on or off, so that a column of stations does not read as
    // a list of things to tick together.
    if (isTickable(entry)) {
        properties.emplace(kToggleType, std::string(isChoiceOfOne(entry) ? "radio" : "checkmark"));
        // An unticked entry still sends 0, because leaving the state out would mean the protocol's
        // default of -1, neither on nor off.
        properties.emplace(kToggleState, int32_t { entry.checked ? 1 : 0 });
    }
    if (entry.shortcut)
        properties.emplace(kShortcut, dbusMenuShortcut(*entry.shortcut));
    if (entry.submenu)
        properties.emplace(kChildrenDisplay, std::string("submenu"));
    return properties;
}

bool needsNewId(const MenuEntry& before, const MenuEntry& after)
{
    return before.shortcut != after.shortcut;
}

MenuModel withShallowSubmenus(const MenuModel& menu)
{
    MenuModel shallow;
    shallow.reserve(menu.size() + 16);
    // With B holding submenu C and entry D, the menu A, B, E becomes A, separator, heading B, C,
    // D, separator, E. Only B's own children are lifted; whatever C holds stays inside C.
    for (std::size_t i = 0; i < menu.size(); ++i) {
        const MenuEntry& entry = menu[i];
        if (!holdsSubmenus(entry)) {
            shallow.push_back(entry);
            continue;
        }
        // Separators set the group apart, without doubling one that is already there.
        if (!shallow.empty() && !shallow.back().isSeparator)
            shallow.push_back(MenuEntry::separator());
        // Only the title is copied, so the heading carries neither the submenu nor the action of
        // the entry it replaces.
        MenuEntry heading;
        heading.title = entry.title;
        shallow.push_back(std::move(heading));
        shallow.insert(shallow.end(), entry.submenu->begin(), entry.submenu->end());
        // No separator is added at the end of the menu or before an existing one. If the next
        // entry is another group, this separator also serves as its leading one.
        if (i + 1 < menu.size() && !menu[i + 1].isSeparator)
            shallow.push_back(MenuEntry::separator());
    }
    return shallow;
}

DBusMenuLayout::DBusMenuLayout(std::shared_ptr<const MenuModel> model, const DBusMenuLayout* previous)
    : model_(std::move(model))
{
    // The root has no entry, so loops that dereference entries start at position 1.
    nodes_.push_back({ nullptr, 0, kRootId });
    if (model_)
        append(*model_);
    nodes_[0].end = static_cast<int>(nodes_.size());

    const bool keepIds = previous != nullptr && sameShape(*previous);
    // Counting continues even when the shape differs. After ids 1 to 3, a differently shaped menu
    // of two entries gets 4 and 5; with the same shape and a new shortcut on the second entry, the
    // ids are 1, 4, 3.
    if (previous != nullptr)
        nextId_ = previous->nextId_;
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
        const Node& before = keepIds ? previous->nodes_[i] : nodes_[i];
        nodes_[i].id = keepIds && !needsNewId(*before.entry, *nodes_[i].entry) ? before.id : nextId_++;
    }
    indexOf_.reserve(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        indexOf_.emplace(nodes_[i].id, i);
    // Marks start cleared even for entries that kept their ids, since their children may have
    // changed.
    childrenSent_.assign(nodes_.size(), false);
}

void DBusMenuLayout::append(const MenuModel& menu)
{
    for (const MenuEntry& entry : menu) {
        // An index is kept rather than a reference, because the recursive call can reallocate the
        // node list. For A, B holding C and D, then E, the positions are 1 to 5 and B's end is 5,
        // so stepping from B to its end lands on E.
        const std::size_t index = nodes_.size();
        nodes_.push_back({ &entry, 0, 0 });
        if (opensSubmenu(entry))
            append(*entry.submenu);
        nodes_[index].end = static_cast<int>(nodes_.size());
    }
}

// Titles, actions and ticks don't count. Equal ends at each position mean equal nesting, which
// lets ids be matched by position.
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

DBusMenuProperties DBusMenuLayout::properties(int id, const std::vector<std::string>& names) const
{
    if (!contains(id))
        return {};
    DBusMenuProperties all;
    // Unknown ids have already returned, so a null entry here means the root.
    if (const MenuEntry* node = entry(id))
        all = dbusMenuProperties(*node);
    else
        all.emplace(kChildrenDisplay, std::string("submenu"));
    if (names.empty())
        return all;
    DBusMenuProperties chosen;
    // Requested names the entry lacks are left out, and repeated names appear once.
    for (const std::string& name : names) {
        if (const auto found = all.find(name); found != all.end())
            chosen.insert(*found);
    }
    return chosen;
}

GVariant* DBusMenuLayout::toVariant(int id, int depth, const std::vector<std::string>& names) const
{
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // Depth 0 leaves the child list empty and the mark untouched. Otherwise the id must exist, as
    // marking an unknown one throws. Depth 1 gives the children depth 0, while a negative depth
    // stays -1 all the way down.
    if (depth != 0) {
        markChildrenSent(id);
        forEachChild(id, [&](int child) {
            g_variant_builder_add(&children, "v", toVariant(child, depth < 0 ? -1 : depth - 1, names));
        });
    }
    return g_variant_new("(i@a{sv}av)", id, os::toVariant(properties(id, names)), &children);
}

} // namespace orvane::os
