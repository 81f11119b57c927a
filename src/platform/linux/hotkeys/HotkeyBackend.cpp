#include "hotkeys/HotkeyBackend.h"

#include <algorithm>

namespace orvane::os {

HotkeyBindResult HotkeyBackend::bind(int slot, HotkeyShortcut requested, std::function<void()> pressed)
{
    std::optional<Shortcut> shortcut = translateShortcut(requested);
    if (!shortcut)
        return HotkeyBindResult::unknownKey;
    // One action a press: a shortcut or a slot bound twice would leave the second binding to chance.
    const bool taken = std::any_of(bindings_.begin(), bindings_.end(),
        [&](const Binding& binding) { return binding.shortcut == *shortcut || binding.slot == slot; });
    if (taken)
        return HotkeyBindResult::taken;

    Binding binding { slot, std::move(*shortcut), std::move(pressed) };
    const HotkeyBindResult result = activate(binding);
    if (result == HotkeyBindResult::bound)
        bindings_.push_back(std::move(binding));
    return result;
}

void HotkeyBackend::deliver(int slot)
{
    for (const Binding& binding : bindings_) {
        if (binding.slot != slot)
            continue;
        // A copy: the action may bind another shortcut while it runs, which moves the bindings.
        const std::function<void()> action = binding.pressed;
        if (action)
            action();
        return;
    }
}

} // namespace orvane::os
