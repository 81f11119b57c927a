#pragma once
// System-wide hot keys, in the shape of the event-manager service the hot-key logic was designed on:
// an application event target, one installed handler, keys registered with an identity, and each
// press delivered to the handler as an event that carries that identity.
#include "platform/HotkeyKeys.h"

#include <cstddef>
#include <cstdint>

namespace orvane {

using OSStatus = int32_t;
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus eventNotHandledErr = -9874;
inline constexpr OSStatus eventParameterNotFoundErr = -9870;

constexpr uint32_t fourCharCode(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

inline constexpr uint32_t kEventClassKeyboard = fourCharCode("keyb");
inline constexpr uint32_t kEventHotKeyPressed = 5;
inline constexpr uint32_t kEventParamDirectObject = fourCharCode("----");
inline constexpr uint32_t typeEventHotKeyID = fourCharCode("hkid");
struct EventHotKeyID {
    uint32_t signature = 0;
    uint32_t id = 0;
};

struct EventTypeSpec {
    uint32_t eventClass = 0;
    uint32_t eventKind = 0;
};

// A delivered event. Reading its parameter fills `out` and returns noErr, or returns an error.
class HotkeyEvent {
public:
    virtual ~HotkeyEvent() = default;
    virtual OSStatus getParameter(uint32_t name, uint32_t desiredType, std::size_t bufferSize,
                                  void* out) const = 0;
};

struct EventHandlerCall; // opaque to the handler
struct EventTargetOpaque;
using EventTargetRef = EventTargetOpaque*;
struct EventHotKeyOpaque;
using EventHotKeyRef = EventHotKeyOpaque*;

using EventHandlerProc = OSStatus (*)(EventHandlerCall* callRef, const HotkeyEvent* event, void* userData);

class HotkeyService {
public:
    virtual ~HotkeyService() = default;
    // The application's own event target; the same on every call.
    virtual EventTargetRef applicationEventTarget() = 0;
    // Every later event of the given types reaches `handler` on the main thread.
    virtual OSStatus installEventHandler(EventTargetRef target, EventHandlerProc handler, std::size_t typeCount,
                                         const EventTypeSpec* types, void* userData) = 0;
    // `keyCode` is a virtual key code of the original keyboard layout (see HotkeyKeys.h).
    virtual OSStatus registerEventHotKey(uint32_t keyCode, uint32_t modifiers, EventHotKeyID id,
                                         EventTargetRef target, uint32_t options, EventHotKeyRef* outRef) = 0;
};

} // namespace orvane
