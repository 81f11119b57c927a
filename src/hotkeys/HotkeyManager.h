#pragma once
// The five persisted shortcut slots and the system-wide Alt+1 … Alt+5 hot keys that report them.
#include "platform/DefaultsStore.h"
#include "platform/HotkeyService.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class HotkeyManager {
    struct Token { }; // keeps construction to create()

public:
    // Key of the persisted slot list: an array of station ids, position = slot, "" = empty.
    static constexpr const char* kDefaultsKey = "hotkeyChannels";
    static constexpr int kSlotCount = 5;

    // Makes the manager the process-wide instance, installs the hot-key handler and registers
    // all five hot keys. Both services must outlive the manager.
    static std::shared_ptr<HotkeyManager> create(HotkeyService& hotkeys, DefaultsStore& defaults);
    HotkeyManager(Token, HotkeyService& hotkeys, DefaultsStore& defaults);

    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Reports one press of the hot key of `slot` to onHotkeyPressed, if set.
    void handleHotkey(int64_t slot);

    // The station id held in `slot`; none when the slot is empty or not in the stored list.
    std::optional<std::string> channelId(int slot) const;
    // Stores `id` (none empties the slot) in `slot` and writes the list at once. A slot that is
    // not in the stored list is ignored and nothing is written.
    void setChannel(std::optional<std::string> id, int slot);
    // The lowest slot holding `channelId`, or none.
    std::optional<int> slot(const std::string& channelId) const;
    // Writes `channelIds` into the first slots (at most five), only when every stored slot is empty.
    void setDefaults(const std::vector<std::string>& channelIds);

    // Called once per press with the slot; one receiver.
    std::function<void(int64_t slot)> onHotkeyPressed;

private:
    // The stored list, at least five entries; a value that is not a list of strings reads empty.
    std::vector<std::string> storedIds() const;
    void writeIds(const std::vector<std::string>& ids);
    void registerAllHotkeys();

    // Virtual key codes of the keys 1 to 5 of the main row, in slot order.
    static constexpr std::array<uint32_t, kSlotCount> keyCodes { 18, 19, 20, 21, 23 };
    static_assert([] {
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if (digitForKeyCode(keyCodes[std::size_t(slot)]) != slot + 1)
                return false;
        }
        return true;
    }(), "slot n must be the key n + 1 of the hot-key service's digit row");
    static constexpr uint32_t hotKeySignature = fourCharCode("ORVM");

    HotkeyService& hotkeys_;
    DefaultsStore& defaults_;
    std::array<EventHotKeyRef, kSlotCount> hotKeyRefs {};
};

// The one manager the hot-key handler reaches; set by every HotkeyManager::create and never
// cleared, so it keeps that manager alive for the rest of the run.
extern std::shared_ptr<HotkeyManager> hotkeyManagerInstance;

// The handler installed for hot-key-pressed events: the event's hot key id is passed on as the
// slot. Returns eventNotHandledErr for an absent event and the parameter status when the
// identity cannot be read; every other event counts as handled.
OSStatus hotkeyEventHandler(EventHandlerCall* callRef, const HotkeyEvent* event, void* userData);

} // namespace orvane
