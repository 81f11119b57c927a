#pragma once
// Text for D-Bus messages built with GLib.
#include <gio/gio.h>

#include <string_view>

namespace orvane::os {

// A floating 's' variant of `text`. D-Bus strings must be UTF-8 and GLib aborts on any other;
// bytes that are not UTF-8 become U+FFFD, as they did when Qt converted our strings.
GVariant* dbusString(std::string_view text);

} // namespace orvane::os
