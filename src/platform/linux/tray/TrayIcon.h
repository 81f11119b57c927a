#pragma once
#include <string>

namespace orvane::os {

// The icon name the status item shows, found in the shipped icon theme folder.
inline constexpr const char* kTrayIconName = "orvanemenu";

// The folder holding hicolor/…/apps/orvanemenu.{svg,png}: the installed share/icons beside the
// program, or the source tree's packaging/icons when run from a build folder. Empty when neither
// has it; hosts then look the name up in the desktop's own icon theme.
std::string trayIconThemePath();

} // namespace orvane::os
