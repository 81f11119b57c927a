#pragma once
#include "platform/HotkeyService.h"

#include <memory>

namespace orvane::os {

// The way this desktop grants system-wide shortcuts: key grabs on an X11 session, the desktop
// portal on Wayland where it offers them, else a service whose bindings all fail.
// Its sources (the X11 socket, the portal's signals) are served by GLib's default main context,
// which the main thread's loop runs.
std::unique_ptr<HotkeyService> makeHotkeyService();

// The same, chosen at its first call: the program's first call comes just after its status item
// has asked to be shown, and connecting to the X server (or asking the portal) waits until then.
std::unique_ptr<HotkeyService> makeHotkeyServiceOnFirstUse();

} // namespace orvane::os
