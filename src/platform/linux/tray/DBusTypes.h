#pragma once
// Value types of the dbusmenu interface, and the GVariants they travel as.
#include <glib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace orvane::os {

// aas: the key chords of a shortcut, each modifiers then the key.
using DBusMenuShortcut = std::vector<std::vector<std::string>>;

// One property value of a menu entry: every property dbusmenu defines is one of these.
using DBusMenuValue = std::variant<bool, int32_t, std::string, DBusMenuShortcut>;

// a{sv}: an entry's properties by name, in name order as they travel.
using DBusMenuProperties = std::map<std::string, DBusMenuValue, std::less<>>;

// (ia{sv}): one entry's properties.
struct DBusMenuItem {
    int32_t id = 0;
    DBusMenuProperties properties;
};

// (ias): property names withdrawn from one entry.
struct DBusMenuItemKeys {
    int32_t id = 0;
    std::vector<std::string> properties;
};

// The GVariant forms, each floating (as g_variant_new gives them).
GVariant* toVariant(const DBusMenuValue& value);
// a{sv}
GVariant* toVariant(const DBusMenuProperties& properties);
// a(ia{sv})
GVariant* toVariant(const std::vector<DBusMenuItem>& items);
// a(ias)
GVariant* toVariant(const std::vector<DBusMenuItemKeys>& keys);
// as, ai
GVariant* stringsVariant(const std::vector<std::string>& strings);
GVariant* idsVariant(const std::vector<int32_t>& ids);

// The strings of an `as` and the numbers of an `ai`.
std::vector<std::string> stringsOf(GVariant* strings);
std::vector<int32_t> idsOf(GVariant* ids);

} // namespace orvane::os
