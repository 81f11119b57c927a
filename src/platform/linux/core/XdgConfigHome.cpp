/*
 * Works out the configuration folder's path from the environment, without creating it.
 */
#include "core/XdgConfigHome.h"

#include <glib.h>

#include <cstdlib>

namespace orvane::os {

std::string userConfigHome()
{
    const char* base = std::getenv("XDG_CONFIG_HOME");
    if (base && g_path_is_absolute(base))
        return base;
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, or the result would be "/.config".
    return std::string(home && *home ? home : g_get_home_dir()) + "/.config";
}

} // namespace orvane::os
