#pragma once
// The status title and menu, rebuilt whole on every change, and the actions behind the menu's
// entries and the global shortcuts.
#include "catalogue/OrvaneChannel.h"
#include "hotkeys/HotkeyManager.h"
#include "platform/AppCommands.h"
#include "platform/DefaultsStore.h"
#include "platform/LocalizedText.h"
#include "platform/LoginItem.h"
#include "platform/MenuModel.h"
#include "platform/StatusItem.h"
#include "platform/UpdateController.h"
#include "playback/AudioPlayer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {

class MenuManager : public MenuActionTarget, public std::enable_shared_from_this<MenuManager> {
    struct Token { }; // keeps construction to create()

public:
    // What the menu reaches besides the status item and the player. All must outlive the manager.
    struct Services {
        HotkeyService& hotkeys;
        DefaultsStore& defaults;
        LoginItemService& loginItem;
        LocalizedText& text;
        UpdaterFactory& updaters;
    };

    // Makes the hotkey manager and the update controller, then points the player's state changes
    // and the shortcuts at this manager (held weakly). Builds no menu: start() does.
    static std::shared_ptr<MenuManager> create(
        std::shared_ptr<StatusItem> statusItem, std::shared_ptr<AudioPlayer> audioPlayer, Services services);
    // The same over another station list than the built-in catalogue.
    static std::shared_ptr<MenuManager> create(std::shared_ptr<StatusItem> statusItem,
        std::shared_ptr<AudioPlayer> audioPlayer, Services services, std::vector<OrvaneChannel> channels);
    MenuManager(Token, std::shared_ptr<StatusItem> statusItem, std::shared_ptr<AudioPlayer> audioPlayer,
        Services services, std::vector<OrvaneChannel> channels);

    MenuManager(const MenuManager&) = delete;
    MenuManager& operator=(const MenuManager&) = delete;

    // Sets the bare flag title, seeds the default shortcuts when none is assigned, builds the menu.
    void start();

    void performMenuAction(const MenuAction& action) override;

    // Commands from outside the menu (another start's command line); each says why it did nothing.
    // The press of `slot`'s hot key, taking the key's own way (onHotkeyPressed).
    AppCommandOutcome pressSlot(int64_t slot);
    // What choosing the station in the menu does, except that it never pauses: a station that
    // already plays goes on playing.
    AppCommandOutcome playStation(const std::string& channelId);
    // What choosing the current station again does: pause or resume it (the tray's middle click).
    AppCommandOutcome toggleCurrentStation();

    const std::shared_ptr<StatusItem>& statusItem() const { return statusItem_; }
    const std::shared_ptr<AudioPlayer>& audioPlayer() const { return audioPlayer_; }
    const std::shared_ptr<UpdaterController>& updaterController() const { return updaterController_; }
    const std::shared_ptr<HotkeyManager>& hotkeyManager() const { return hotkeyManager_; }
    const std::vector<OrvaneChannel>& channels() const { return channels_; }

private:
    void rebuildMenu();
    MenuEntry channelMenuItem(const OrvaneChannel& channel);
    void updateStatusIcon();
    MenuEntry shortcutsItem();

    void chooseStation(const std::string& channelId);
    void assignSlot(const AssignSlot& assignment);
    void hotkeyTriggered(int slot);
    void toggleLaunchAtLogin();
    // Toggles the current station, or starts `channel` when another one (or none) is current.
    void playOrToggle(const OrvaneChannel& channel);
    bool isCurrent(const std::string& channelId) const;

    std::shared_ptr<HotkeyManager> hotkeyManager_;
    std::vector<OrvaneChannel> channels_;
    std::shared_ptr<StatusItem> statusItem_;
    std::shared_ptr<AudioPlayer> audioPlayer_;
    std::shared_ptr<UpdaterController> updaterController_;
    LoginItemService& loginItem_;
    LocalizedText& text_;
};

} // namespace orvane
