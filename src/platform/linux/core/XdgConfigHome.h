#pragma once
// The user's configuration folder by the XDG base directory rules.
#include <string>

namespace orvane::os {

// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or relative (the rules call a relative
// value invalid, to be ignored). Read at every call: g_get_user_config_dir() keeps its first
// answer and does not ignore a relative value.
std::string userConfigHome();

} // namespace orvane::os
