#pragma once
// A hot-key service that records what is bound, can refuse chosen shortcuts, and runs a bound
// shortcut's action when it is pressed, as the real service does.
#include "platform/HotkeyService.h"

#include <functional>
#include <utility>
#include <vector>

namespace orvane::test {

class FakeHotkeyService : public HotkeyService {
public:
    struct Binding {
        int slot;
        HotkeyShortcut shortcut;
        std::function<void()> pressed;
        HotkeyBindResult result;
    };

    HotkeyBindResult bind(int slot, HotkeyShortcut shortcut, std::function<void()> pressed) override
    {
        HotkeyBindResult result = HotkeyBindResult::bound;
        for (const auto& [refused, why] : refusals) {
            if (refused == shortcut)
                result = why;
        }
        bindings.push_back({ slot, shortcut, std::move(pressed), result });
        return result;
    }

    // Presses `shortcut`: the latest binding of exactly that shortcut runs its action. False when
    // nothing is bound to it.
    bool press(HotkeyShortcut shortcut)
    {
        for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
            if (it->result == HotkeyBindResult::bound && it->shortcut == shortcut) {
                // A copy, as the real service takes: the action may bind while it runs.
                const auto action = it->pressed;
                action();
                return true;
            }
        }
        return false;
    }

    std::vector<std::pair<HotkeyShortcut, HotkeyBindResult>> refusals;
    std::vector<Binding> bindings;
};

// Alt and the digit `digit`, as the shortcuts are bound.
constexpr HotkeyShortcut altDigit(int digit)
{
    return HotkeyShortcut { digit, kHotkeyAlt };
}

} // namespace orvane::test
