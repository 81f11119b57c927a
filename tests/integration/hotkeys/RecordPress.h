#pragma once
// The handler the hot-key logic installs, reduced to recording what arrives, for the tests of
// both hot-key backends.
#include "platform/HotkeyService.h"

#include <cstdint>
#include <vector>

namespace orvane::testing {

inline constexpr uint32_t kSignature = fourCharCode("ORVM");

// userData: a std::vector<EventHotKeyID> that gets each press's identity.
inline OSStatus recordPress(EventHandlerCall*, const HotkeyEvent* event, void* userData)
{
    EventHotKeyID id {};
    const OSStatus status = event->getParameter(kEventParamDirectObject, typeEventHotKeyID, sizeof id, &id);
    if (status != noErr)
        return status;
    static_cast<std::vector<EventHotKeyID>*>(userData)->push_back(id);
    return noErr;
}

inline std::vector<uint32_t> idsOf(const std::vector<EventHotKeyID>& presses)
{
    std::vector<uint32_t> ids;
    for (const EventHotKeyID& press : presses)
        ids.push_back(press.id);
    return ids;
}

} // namespace orvane::testing
