/*
 * Converts menu values to GVariants for sending, and string and id arrays back into vectors. The
 * conversions nest: item lists use the property map conversion, which in turn converts each value.
 * Builders take over the floating values added to them, so intermediate results need no release.
 * Reading copies everything out, so the results don't depend on the source variant.
 */
#include "tray/DBusTypes.h"

#include "core/DBusText.h"

#include <type_traits>

namespace orvane::os {

GVariant* toVariant(const DBusMenuValue& value)
{
    return std::visit(
        [](const auto& held) -> GVariant* {
            using Held = std::decay_t<decltype(held)>;
            // The branch is picked at compile time from the held type. The last one handles
            // shortcuts, and a type newly added to the variant would land there too.
            if constexpr (std::is_same_v<Held, bool>) {
                return g_variant_new_boolean(held);
            } else if constexpr (std::is_same_v<Held, int32_t>) {
                return g_variant_new_int32(held);
            } else if constexpr (std::is_same_v<Held, std::string>) {
                return dbusString(held);
            } else {
                GVariantBuilder chords;
                // Stating the type up front lets a shortcut without chords still end as a valid
                // empty array.
                g_variant_builder_init(&chords, G_VARIANT_TYPE("aas"));
                for (const std::vector<std::string>& chord : held)
                    g_variant_builder_add_value(&chords, stringsVariant(chord));
                return g_variant_builder_end(&chords);
            }
        },
        value);
}

GVariant* toVariant(const DBusMenuProperties& properties)
{
    GVariantBuilder map;
    g_variant_builder_init(&map, G_VARIANT_TYPE_VARDICT);
    // The "{sv}" format boxes each value in a variant, so values of different types can share one
    // map.
    for (const auto& [name, value] : properties)
        g_variant_builder_add(&map, "{sv}", name.c_str(), toVariant(value));
    return g_variant_builder_end(&map);
}

GVariant* toVariant(const std::vector<DBusMenuItem>& items)
{
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(ia{sv})"));
    // The "@" inserts the finished map as it is, without boxing it.
    for (const DBusMenuItem& item : items)
        g_variant_builder_add(&list, "(i@a{sv})", item.id, toVariant(item.properties));
    return g_variant_builder_end(&list);
}

GVariant* toVariant(const std::vector<DBusMenuItemKeys>& keys)
{
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(ias)"));
    for (const DBusMenuItemKeys& item : keys)
        g_variant_builder_add(&list, "(i@as)", item.id, stringsVariant(item.properties));
    return g_variant_builder_end(&list);
}

GVariant* stringsVariant(const std::vector<std::string>& strings)
{
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& text : strings)
        g_variant_builder_add_value(&list, dbusString(text));
    return g_variant_builder_end(&list);
}

GVariant* idsVariant(const std::vector<int32_t>& ids)
{
    // An empty array has no element to infer a type from, so the type is given explicitly and no
    // data pointer is passed.
    if (ids.empty())
        return g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids.data(), ids.size(), sizeof(int32_t));
}

std::vector<std::string> stringsOf(GVariant* strings)
{
    std::vector<std::string> all;
    all.reserve(g_variant_n_children(strings));
    GVariantIter iter;
    g_variant_iter_init(&iter, strings);
    const gchar* text = nullptr;
    // "&s" lends a pointer into the variant instead of allocating, so nothing is freed here; the
    // vector stores its own copy.
    while (g_variant_iter_next(&iter, "&s", &text))
        all.emplace_back(text);
    return all;
}

std::vector<int32_t> idsOf(GVariant* ids)
{
    // The count is in elements, not bytes. An empty array yields a count of 0 and so an empty
    // vector.
    gsize count = 0;
    const auto* numbers = static_cast<const int32_t*>(g_variant_get_fixed_array(ids, &count, sizeof(int32_t)));
    return std::vector<int32_t>(numbers, numbers + count);
}

} // namespace orvane::os
