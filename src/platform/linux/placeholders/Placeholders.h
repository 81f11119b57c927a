#pragma once
// Stand-ins for services whose real implementation has not landed yet. Each is deleted when
// its real implementation is wired into LinuxPlatform.
#include "platform/Platform.h"

#include <cstdio>

namespace orvane::os {

} // namespace orvane::os
