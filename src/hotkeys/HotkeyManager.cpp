#include "hotkeys/HotkeyManager.h"

#include <algorithm>

namespace orvane {

std::shared_ptr<HotkeyManager> HotkeyManager::create(HotkeyService& hotkeys, DefaultsStore& defaults)
{
    auto manager = std::make_shared<HotkeyManager>(Token {}, hotkeys, defaults);
    manager->bindAllHotkeys();
    return manager;
}

HotkeyManager::HotkeyManager(Token, HotkeyService& hotkeys, DefaultsStore& defaults)
    : hotkeys_(hotkeys)
    , defaults_(defaults)
{
}

void HotkeyManager::bindAllHotkeys()
{
    // Every slot is bound whatever it holds, so assigning a station later needs no new binding.
    // A key that cannot be had leaves the other four working; the service has told the user.
    const std::weak_ptr<HotkeyManager> weak = weak_from_this();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        hotkeys_.bind(slot, HotkeyShortcut { slot + 1, kHotkeyAlt }, [weak, slot] {
            // Held for the call, so the manager outlives its own callback even if it is replaced meanwhile.
            if (const auto manager = weak.lock())
                manager->handleHotkey(slot);
        });
    }
}

void HotkeyManager::handleHotkey(int slot)
{
    if (!onHotkeyPressed) {
        return;
    }
    // A copy, so the receiver stays alive even if the callback replaces itself while it runs.
    auto callback = onHotkeyPressed;
    callback(slot);
}

std::vector<std::string> HotkeyManager::storedIds() const
{
    std::vector<std::string> ids;
    if (const auto stored = defaults_.arrayForKey(kDefaultsKey)) {
        ids.reserve(std::max<std::size_t>(stored->size(), kSlotCount));
        for (const auto& element : *stored) {
            // One element that is not a string spoils the whole value: read as nothing stored.
            if (!element) {
                ids.clear();
                break;
            }
            ids.push_back(*element);
        }
    }
    // A longer list is kept whole; a shorter one is padded here and stored padded only on the next write.
    if (ids.size() < kSlotCount) {
        ids.resize(kSlotCount);
    }
    return ids;
}

void HotkeyManager::writeIds(const std::vector<std::string>& ids)
{
    defaults_.setStringArray(kDefaultsKey, ids);
}

std::optional<std::string> HotkeyManager::channelId(int slot) const
{
    auto ids = storedIds();
    if (slot < 0 || static_cast<std::size_t>(slot) >= ids.size()) {
        return std::nullopt;
    }
    auto& id = ids[static_cast<std::size_t>(slot)];
    if (id.empty()) {
        return std::nullopt;
    }
    return std::move(id);
}

void HotkeyManager::setChannel(std::optional<std::string> id, int slot)
{
    auto ids = storedIds();
    if (slot < 0 || static_cast<std::size_t>(slot) >= ids.size()) {
        return;
    }
    ids[static_cast<std::size_t>(slot)] = id ? std::move(*id) : std::string();
    writeIds(ids);
}

std::optional<int> HotkeyManager::slot(const std::string& channelId) const
{
    const auto ids = storedIds();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == channelId) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

void HotkeyManager::setDefaults(const std::vector<std::string>& channelIds)
{
    const auto current = storedIds();
    const bool anyAssigned = std::any_of(current.begin(), current.end(), [](const auto& id) { return !id.empty(); });
    if (anyAssigned) {
        return;
    }
    // One write per default, each over a fresh read, as an assignment from the menu would do.
    for (std::size_t i = 0; i < channelIds.size() && i < kSlotCount; ++i) {
        auto ids = storedIds();
        ids[i] = channelIds[i];
        writeIds(ids);
    }
}

} // namespace orvane
