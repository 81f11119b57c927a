#include "hotkeys/HotkeyBackend.h"

#include <algorithm>
#include <cstring>

namespace orvane::os {

OSStatus RegisteredHotkeyEvent::getParameter(
    uint32_t name, uint32_t desiredType, std::size_t bufferSize, void* out) const
{
    if (name != kEventParamDirectObject || desiredType != typeEventHotKeyID)
        return eventParameterNotFoundErr;
    // A short buffer would receive half an identity; refuse rather than write past it.
    if (out == nullptr || bufferSize < sizeof(EventHotKeyID))
        return paramErr;
    std::memcpy(out, &id_, sizeof(EventHotKeyID));
    return noErr;
}

EventTargetRef HotkeyBackend::applicationEventTarget()
{
    // The service itself is the one target; callers only hand it back.
    return reinterpret_cast<EventTargetRef>(this);
}

OSStatus HotkeyBackend::installEventHandler(
    EventTargetRef target, EventHandlerProc handler, std::size_t typeCount, const EventTypeSpec* types, void* userData)
{
    if (target != applicationEventTarget() || handler == nullptr || typeCount == 0 || types == nullptr)
        return paramErr;
    // Presses are the only events this target ever sends; a handler asking for none of them is
    // accepted and simply never called.
    const bool wantsPresses = std::any_of(types, types + typeCount, [](const EventTypeSpec& type) {
        return type.eventClass == kEventClassKeyboard && type.eventKind == kEventHotKeyPressed;
    });
    if (wantsPresses)
        handlers_.insert(handlers_.begin(), Handler { handler, userData });
    return noErr;
}

OSStatus HotkeyBackend::registerEventHotKey(uint32_t keyCode, uint32_t modifiers, EventHotKeyID id,
    EventTargetRef target, uint32_t /*options*/, EventHotKeyRef* outRef)
{
    if (outRef != nullptr)
        *outRef = nullptr;
    if (target != applicationEventTarget())
        return paramErr;
    std::optional<Shortcut> shortcut = translateShortcut(keyCode, modifiers);
    if (!shortcut)
        return eventHotKeyInvalidErr;
    const bool taken = std::any_of(registrations_.begin(), registrations_.end(),
        [&](const auto& registration) { return registration->shortcut == *shortcut; });
    if (taken)
        return eventHotKeyExistsErr;

    auto registration = std::make_unique<Registration>(Registration { id, std::move(*shortcut) });
    const OSStatus status = activate(*registration);
    if (status != noErr)
        return status;
    if (outRef != nullptr)
        *outRef = reinterpret_cast<EventHotKeyRef>(registration.get());
    registrations_.push_back(std::move(registration));
    return noErr;
}

void HotkeyBackend::deliver(EventHotKeyID id)
{
    const RegisteredHotkeyEvent event(id);
    // A copy: a handler may install another one while it runs.
    const std::vector<Handler> handlers = handlers_;
    for (const Handler& handler : handlers) {
        // A handler that declines passes the event on to the one installed before it.
        if (handler.proc(nullptr, &event, handler.userData) != eventNotHandledErr)
            break;
    }
}

} // namespace orvane::os
