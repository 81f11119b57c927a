#pragma once
#include "core/GLibRef.h"

#include <string>

namespace orvane::os {

// The process's connection to the session bus: GIO hands every caller the same one for as long as
// anyone holds it (a service that owns a name or exports an object keeps its handle), and makes a
// new one after the last holder lets go. Empty, with `error` filled when asked, when there is no
// session bus.
// The program does not end when the bus goes away: a logout ends it by signal, as before.
GObjectRef<GDBusConnection> sessionBus(std::string* error = nullptr);

} // namespace orvane::os
