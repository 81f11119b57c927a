#pragma once
// System-wide keyboard shortcuts: a shortcut bound for a slot runs its action at every press.
#include <cstdint>
#include <functional>

namespace orvane {

// Modifier keys a shortcut holds, in any combination.
enum HotkeyModifier : uint32_t {
    kHotkeyShift = 1u << 0,
    kHotkeyControl = 1u << 1,
    kHotkeyAlt = 1u << 2,
    kHotkeySuper = 1u << 3,
};

// A digit key of the keyboard's main row held with modifier keys: Alt+1 is { 1, kHotkeyAlt }.
struct HotkeyShortcut {
    int digit = 0; // 0 to 9
    uint32_t modifiers = 0; // HotkeyModifier bits

    bool operator==(const HotkeyShortcut&) const = default;
};

// What became of a binding. Every failure has already been told to the user (one line on standard
// error) where there is something they can do about it.
enum class HotkeyBindResult {
    bound,
    taken, // another program, or another slot of this one, holds the combination
    unknownKey, // not a shortcut this desktop can express, or no key of the keyboard types it
    refused, // the window system refused it for another reason
    unavailable, // this desktop grants no system-wide shortcuts, or the way to them is lost
};

class HotkeyService {
public:
    virtual ~HotkeyService() = default;
    // Binds `shortcut` for slot `slot` (0 for the first); `pressed` runs on the main thread once
    // per press for the rest of the run, however long the keys are held.
    virtual HotkeyBindResult bind(int slot, HotkeyShortcut shortcut, std::function<void()> pressed) = 0;
};

} // namespace orvane
