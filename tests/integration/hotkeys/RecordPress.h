#pragma once
// Alt+1 … Alt+5 bound as the hot-key logic binds them, reduced to recording the slot of each
// press, for the tests of both hot-key backends.
#include "platform/HotkeyService.h"

#include <array>
#include <vector>

namespace orvane::testing {

// Binds slot n to Alt and the digit n + 1; each press of one appends its slot to `presses`,
// which must outlive the service. The results, by slot.
inline std::array<HotkeyBindResult, 5> bindAltDigits(HotkeyService& service, std::vector<int>& presses)
{
    std::array<HotkeyBindResult, 5> results {};
    for (int slot = 0; slot < 5; ++slot) {
        results[std::size_t(slot)] = service.bind(
            slot, HotkeyShortcut { slot + 1, kHotkeyAlt }, [&presses, slot] { presses.push_back(slot); });
    }
    return results;
}

inline constexpr std::array<HotkeyBindResult, 5> kAllBound { HotkeyBindResult::bound, HotkeyBindResult::bound,
    HotkeyBindResult::bound, HotkeyBindResult::bound, HotkeyBindResult::bound };

} // namespace orvane::testing
