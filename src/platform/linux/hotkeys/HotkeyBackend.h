#pragma once
// What every way of getting system-wide shortcuts shares: the bindings, one per shortcut, and the
// delivery of a press to its binding's action. Each way (X11 grabs, the desktop portal, none) only
// makes a shortcut reach deliver().
#include "hotkeys/ShortcutKeys.h"
#include "platform/HotkeyService.h"

#include <functional>
#include <vector>

namespace orvane::os {

class HotkeyBackend : public HotkeyService {
public:
    HotkeyBindResult bind(int slot, HotkeyShortcut shortcut, std::function<void()> pressed) final;

protected:
    struct Binding {
        int slot;
        Shortcut shortcut;
        std::function<void()> pressed;
    };

    // Makes presses of the binding's shortcut reach deliver(binding.slot); bound, or why it cannot.
    virtual HotkeyBindResult activate(const Binding& binding) = 0;

    // Runs the action of `slot`'s binding, if it has one. Main thread only.
    void deliver(int slot);

    // Every binding that activate() accepted, in the order they were made.
    const std::vector<Binding>& bindings() const { return bindings_; }

private:
    std::vector<Binding> bindings_;
};

// Where no way of having system-wide shortcuts exists: every binding fails, without a word,
// since there is nothing the user could do about it.
class UnavailableHotkeys final : public HotkeyBackend {
protected:
    HotkeyBindResult activate(const Binding&) override { return HotkeyBindResult::unavailable; }
};

} // namespace orvane::os
