#include "core/DBusText.h"

namespace orvane::os {

GVariant* dbusString(std::string_view text)
{
    const auto length = static_cast<gssize>(text.size());
    const char* end = nullptr;
    // With a length, GLib counts a NUL as invalid too: it would end the D-Bus string early.
    if (g_utf8_validate(text.data(), length, &end))
        return g_variant_new_take_string(g_strndup(text.data(), text.size()));
    return g_variant_new_take_string(g_utf8_make_valid(text.data(), length));
}

} // namespace orvane::os
