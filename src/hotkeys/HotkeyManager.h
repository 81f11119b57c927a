#pragma once
// The five persisted shortcut slots and the system-wide Alt+1 … Alt+5 hot keys that report them.
#include "platform/DefaultsStore.h"
#include "platform/HotkeyService.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class HotkeyManager : public std::enable_shared_from_this<HotkeyManager> {
    struct Token { }; // keeps construction to create()

public:
    // Key of the persisted slot list: an array of station ids, position = slot, "" = empty.
    static constexpr const char* kDefaultsKey = "hotkeyChannels";
    static constexpr int kSlotCount = 5;

    // Makes the manager and binds all five hot keys to it (held weakly: a press after the
    // manager is gone does nothing). Both services must outlive the manager.
    static std::shared_ptr<HotkeyManager> create(HotkeyService& hotkeys, DefaultsStore& defaults);
    HotkeyManager(Token, HotkeyService& hotkeys, DefaultsStore& defaults);

    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Reports one press of the hot key of `slot` to onHotkeyPressed, if set.
    void handleHotkey(int slot);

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
    std::function<void(int slot)> onHotkeyPressed;

private:
    // The stored list, at least five entries; a value that is not a list of strings reads empty.
    std::vector<std::string> storedIds() const;
    void writeIds(const std::vector<std::string>& ids);
    void bindAllHotkeys();

    HotkeyService& hotkeys_;
    DefaultsStore& defaults_;
};

} // namespace orvane
