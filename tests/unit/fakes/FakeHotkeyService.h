#pragma once
// A hot-key service that records what is registered, can refuse chosen keys, and delivers
// presses of registered keys to the installed handler the way the real service does.
#include "platform/HotkeyService.h"

#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

namespace orvane::test {

// An event that carries a hot key identity, or none (then reading it fails).
class FakeHotkeyEvent : public HotkeyEvent {
public:
    explicit FakeHotkeyEvent(std::optional<EventHotKeyID> identity, OSStatus failure = eventParameterNotFoundErr)
        : id(identity)
        , failureStatus(failure)
    {
    }

    OSStatus getParameter(uint32_t name, uint32_t desiredType, std::size_t bufferSize, void* out) const override
    {
        ++reads;
        if (!id || name != kEventParamDirectObject || desiredType != typeEventHotKeyID
            || bufferSize != sizeof(EventHotKeyID)) {
            return failureStatus;
        }
        std::memcpy(out, &*id, sizeof(EventHotKeyID));
        return noErr;
    }

    std::optional<EventHotKeyID> id;
    OSStatus failureStatus;
    mutable int reads = 0;
};

class FakeHotkeyService : public HotkeyService {
public:
    static constexpr OSStatus kHotKeyTakenErr = -9878;

    struct Installation {
        EventTargetRef target;
        EventHandlerProc handler;
        std::vector<EventTypeSpec> types;
        void* userData;
    };

    struct Registration {
        uint32_t keyCode;
        uint32_t modifiers;
        EventHotKeyID id;
        EventTargetRef target;
        uint32_t options;
        bool placeWasEmpty;
        bool succeeded;
    };

    EventTargetRef applicationEventTarget() override
    {
        ++targetRequests;
        return target();
    }

    OSStatus installEventHandler(EventTargetRef eventTarget, EventHandlerProc handler, std::size_t typeCount,
        const EventTypeSpec* types, void* userData) override
    {
        installations.push_back(
            { eventTarget, handler, std::vector<EventTypeSpec>(types, types + typeCount), userData });
        return noErr;
    }

    OSStatus registerEventHotKey(uint32_t keyCode, uint32_t modifiers, EventHotKeyID id, EventTargetRef eventTarget,
        uint32_t options, EventHotKeyRef* outRef) override
    {
        const bool refused = refusedKeyCodes.count(keyCode) != 0;
        registrations.push_back({ keyCode, modifiers, id, eventTarget, options, *outRef == nullptr, !refused });
        if (refused) {
            return kHotKeyTakenErr;
        }
        *outRef = reinterpret_cast<EventHotKeyRef>(&refStorage[registrations.size() % refStorage.size()]);
        return noErr;
    }

    EventTargetRef target() { return reinterpret_cast<EventTargetRef>(&targetStorage); }

    // Presses `keyCode` with `modifiers`. Only a key registered with exactly those modifiers
    // reaches the handlers installed for hot-key-pressed events; returns the last status, or
    // none when nothing was delivered.
    std::optional<OSStatus> press(uint32_t keyCode, uint32_t modifiers)
    {
        for (auto it = registrations.rbegin(); it != registrations.rend(); ++it) {
            if (it->succeeded && it->keyCode == keyCode && it->modifiers == modifiers) {
                FakeHotkeyEvent event(it->id);
                return deliver(&event);
            }
        }
        return std::nullopt;
    }

    // Hands `event` (which may be absent) to every handler installed for hot-key presses.
    std::optional<OSStatus> deliver(const HotkeyEvent* event)
    {
        std::optional<OSStatus> status;
        for (const auto& installation : installations) {
            for (const auto& type : installation.types) {
                if (type.eventClass == kEventClassKeyboard && type.eventKind == kEventHotKeyPressed) {
                    status = installation.handler(nullptr, event, installation.userData);
                }
            }
        }
        return status;
    }

    std::set<uint32_t> refusedKeyCodes;
    std::vector<Installation> installations;
    std::vector<Registration> registrations;
    int targetRequests = 0;

private:
    char targetStorage = 0;
    std::array<char, 8> refStorage {};
};

} // namespace orvane::test
