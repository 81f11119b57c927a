#pragma once
// The key codes and modifier bits of the hot-key service, and the keys they stand for. Every
// translation to a real keyboard (X11 grabs, the desktop portal) and every test asks this table.
#include <array>
#include <cstdint>
#include <optional>

namespace orvane {

// Modifier bits of the hot-key service.
inline constexpr uint32_t cmdKey = 0x0100;
inline constexpr uint32_t shiftKey = 0x0200;
inline constexpr uint32_t alphaLock = 0x0400; // Caps Lock
inline constexpr uint32_t optionKey = 0x0800; // Option, the Alt key here
inline constexpr uint32_t controlKey = 0x1000;
inline constexpr uint32_t rightShiftKey = 0x2000;
inline constexpr uint32_t rightOptionKey = 0x4000;

struct DigitKey {
    uint32_t keyCode; // virtual key code of the original layout
    int digit;
};

// The main row's digits; their key codes follow the physical layout, not the digits' order.
inline constexpr std::array<DigitKey, 10> kDigitRowKeys { {
    { 18, 1 },
    { 19, 2 },
    { 20, 3 },
    { 21, 4 },
    { 23, 5 },
    { 22, 6 },
    { 26, 7 },
    { 28, 8 },
    { 25, 9 },
    { 29, 0 },
} };

// The digit of a main-row key code; none for any other key.
constexpr std::optional<int> digitForKeyCode(uint32_t keyCode)
{
    for (const DigitKey& key : kDigitRowKeys) {
        if (key.keyCode == keyCode)
            return key.digit;
    }
    return std::nullopt;
}

// The key code of a main-row digit, 0 to 9.
constexpr uint32_t keyCodeForDigit(int digit)
{
    for (const DigitKey& key : kDigitRowKeys) {
        if (key.digit == digit)
            return key.keyCode;
    }
    return UINT32_MAX;
}

} // namespace orvane
