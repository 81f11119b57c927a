#pragma once
// What every way of getting system-wide shortcuts shares: the one application target, the
// installed handlers, the registrations and their identities, and the delivery of a press as an
// event. Each way (X11 grabs, the desktop portal, none) only makes a shortcut reach deliver().
#include "hotkeys/ShortcutKeys.h"
#include "platform/HotkeyService.h"

#include <memory>
#include <vector>

namespace orvane::os {

// Statuses of the original hot-key service, for the failures it names.
inline constexpr OSStatus paramErr = -50;
inline constexpr OSStatus eventInternalErr = -9868;
inline constexpr OSStatus eventHotKeyExistsErr = -9878;
inline constexpr OSStatus eventHotKeyInvalidErr = -9879;

// A press as the installed handlers see it: it carries the identity the key was registered with.
class RegisteredHotkeyEvent final : public HotkeyEvent {
public:
    explicit RegisteredHotkeyEvent(EventHotKeyID id)
        : id_(id)
    {
    }
    OSStatus getParameter(uint32_t name, uint32_t desiredType, std::size_t bufferSize, void* out) const override;

private:
    EventHotKeyID id_;
};

class HotkeyBackend : public HotkeyService {
public:
    EventTargetRef applicationEventTarget() final;
    OSStatus installEventHandler(EventTargetRef target, EventHandlerProc handler, std::size_t typeCount,
        const EventTypeSpec* types, void* userData) final;
    OSStatus registerEventHotKey(uint32_t keyCode, uint32_t modifiers, EventHotKeyID id, EventTargetRef target,
        uint32_t options, EventHotKeyRef* outRef) final;

protected:
    struct Registration {
        EventHotKeyID id;
        Shortcut shortcut;
    };

    // Makes presses of the registration's shortcut reach deliver(); noErr, or why it cannot.
    virtual OSStatus activate(const Registration& registration) = 0;

    // Hands one press of a registered shortcut to the installed handlers. Main thread only.
    void deliver(EventHotKeyID id);

    // Every registration that activate() accepted, in the order they were made.
    const std::vector<std::unique_ptr<Registration>>& registrations() const { return registrations_; }

private:
    struct Handler {
        EventHandlerProc proc;
        void* userData;
    };

    std::vector<Handler> handlers_; // the most recently installed first, as the events reach them
    std::vector<std::unique_ptr<Registration>> registrations_; // stable addresses: they are the references
};

// Where no way of having system-wide shortcuts exists: every registration fails, without a word,
// since there is nothing the user could do about it.
class UnavailableHotkeys final : public HotkeyBackend {
protected:
    OSStatus activate(const Registration&) override { return eventInternalErr; }
};

} // namespace orvane::os
