#include "hotkeys/HotkeyManager.h"

#include <algorithm>

namespace orvane {

std::shared_ptr<HotkeyManager> hotkeyManagerInstance;

std::shared_ptr<HotkeyManager> HotkeyManager::create(HotkeyService& hotkeys, DefaultsStore& defaults)
{
    auto manager = std::make_shared<HotkeyManager>(Token {}, hotkeys, defaults);
    hotkeyManagerInstance = manager;

    // Presses only; releases are never asked for.
    const EventTypeSpec pressed { kEventClassKeyboard, kEventHotKeyPressed };
    hotkeys.installEventHandler(hotkeys.applicationEventTarget(), &hotkeyEventHandler, 1, &pressed, nullptr);
    manager->registerAllHotkeys();
    return manager;
}

HotkeyManager::HotkeyManager(Token, HotkeyService& hotkeys, DefaultsStore& defaults)
    : hotkeys_(hotkeys)
    , defaults_(defaults)
{
}

void HotkeyManager::registerAllHotkeys()
{
    // Every slot is registered whatever it holds, so assigning a station later needs no
    // re-registration. A key that cannot be had leaves the other four working.
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        EventHotKeyRef ref = nullptr;
        hotkeys_.registerEventHotKey(
            keyCodes[i], optionKey, EventHotKeyID { hotKeySignature, i }, hotkeys_.applicationEventTarget(), 0, &ref);
        hotKeyRefs[i] = ref;
    }
}

void HotkeyManager::handleHotkey(int64_t slot)
{
    if (!onHotkeyPressed) {
        return;
    }
    // A copy, so the receiver stays alive even if the callback replaces itself while it runs.
    auto callback = onHotkeyPressed;
    callback(slot);
}

OSStatus hotkeyEventHandler(EventHandlerCall* /*callRef*/, const HotkeyEvent* event, void* /*userData*/)
{
    if (event == nullptr) {
        return eventNotHandledErr;
    }
    EventHotKeyID hotKeyID {};
    const OSStatus status
        = event->getParameter(kEventParamDirectObject, typeEventHotKeyID, sizeof(EventHotKeyID), &hotKeyID);
    if (status != noErr) {
        return status;
    }
    // Held for the call, so the manager outlives its own callback even if it is replaced meanwhile.
    const auto manager = hotkeyManagerInstance;
    if (!manager) {
        return noErr;
    }
    // Only our five keys are registered, so any id that arrives is taken as a slot as it is.
    manager->handleHotkey(static_cast<int64_t>(hotKeyID.id));
    return noErr;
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
