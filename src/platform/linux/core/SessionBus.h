#pragma once
#include "core/GLibRef.h"

#include <string>

namespace orvane::os {

// The process's one connection to the session bus, shared by every service that speaks on it (GIO
// keeps it for the process). Empty, with `error` filled when asked, when there is no session bus.
// The program does not end when the bus goes away: a logout ends it by signal, as before.
GObjectRef<GDBusConnection> sessionBus(std::string* error = nullptr);

} // namespace orvane::os
