/*
 * Turns the state of the player, the shortcut slots and the login item into the status item's
 * menu, and turns menu choices, hot keys and application commands back into changes of that state.
 * The menu is not patched: each refresh builds a new one from current state and replaces the old.
 * Choices arrive as actions carrying station ids, which are looked up in the channel list again
 * before use. The three ways to start or stop a station meet in one method that plays, pauses or
 * resumes. start() must run once after creation to show the first menu.
 */
#include "menu/MenuManager.h"

#include <string>
#include <utility>

namespace orvane {

namespace {

// U+1F1EC U+1F1E7, the flag shown alone or before the current station's name.
constexpr const char* kFlag = "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7";
// U+2325, the Option key glyph that starts each shortcut slot's title.
constexpr const char* kOptionGlyph = "\xE2\x8C\xA5";

const std::vector<std::string>& defaultShortcutIds()
{
    // Catalogue rows 0, 1 and 3 go to slots 0, 1 and 2.
    static const std::vector<std::string> ids { "orvane_pulse", "orvane_harbour", "orvane_spoken_fm" };
    return ids;
}

// Sets only the title; an entry without an action or submenu added by the caller keeps the
// defaults of MenuEntry.
MenuEntry item(std::string title)
{
    MenuEntry entry;
    entry.title = std::move(title);
    return entry;
}

} // namespace

std::shared_ptr<MenuManager> MenuManager::create(
    std::shared_ptr<StatusItem> statusItem, std::shared_ptr<AudioPlayer> audioPlayer, Services services)
{
    // The usual entry point, with the full catalogue; the other overload takes any channel list.
    return create(std::move(statusItem), std::move(audioPlayer), services, OrvaneChannel::allChannels());
}

std::shared_ptr<MenuManager> MenuManager::create(std::shared_ptr<StatusItem> statusItem,
    std::shared_ptr<AudioPlayer> audioPlayer, Services services, std::vector<OrvaneChannel> channels)
{
    // The callbacks are attached here and not in the constructor, because a weak pointer to the
    // manager exists only once a shared pointer owns it.
    auto manager = std::make_shared<MenuManager>(
        Token {}, std::move(statusItem), std::move(audioPlayer), services, std::move(channels));
    // Both callbacks hold the manager weakly: they never keep it alive, and do nothing once it is gone.
    std::weak_ptr<MenuManager> weak = manager;
    manager->audioPlayer_->onStateChange = [weak] {
        if (auto self = weak.lock()) {
            self->rebuildMenu();
        }
    };
    manager->hotkeyManager_->onHotkeyPressed = [weak](int slot) {
        if (auto self = weak.lock()) {
            self->hotkeyTriggered(slot);
        }
    };
    return manager;
}

// Creating the hotkey manager binds the keys at once, before create() sets its callback. A press
// in between finds no receiver and is dropped.
MenuManager::MenuManager(Token, std::shared_ptr<StatusItem> statusItem, std::shared_ptr<AudioPlayer> audioPlayer,
    Services services, std::vector<OrvaneChannel> channels)
    : hotkeyManager_(HotkeyManager::create(services.hotkeys, services.defaults))
    , channels_(std::move(channels))
    , statusItem_(std::move(statusItem))
    , audioPlayer_(std::move(audioPlayer))
    , updaterController_(services.updaters.makeUpdaterController(true))
    , loginItem_(services.loginItem)
    , text_(services.text)
{
}

void MenuManager::start()
{
    if (auto* button = statusItem_->button()) {
        button->setTitle(kFlag);
    }
    // Runs before the first build so that the menu already shows the default slots. It writes only
    // when all stored slots are empty, so an existing assignment leaves the list untouched.
    hotkeyManager_->setDefaults(defaultShortcutIds());
    rebuildMenu();
}

// ---- Menu construction ----

void MenuManager::updateStatusIcon()
{
    // Without a button there is nowhere to show a title, and the rest of the menu is still built.
    auto* button = statusItem_->button();
    if (button == nullptr) {
        return;
    }
    const auto& current = audioPlayer_->currentChannel();
    button->setTitle(current ? std::string(kFlag) + " " + current->name : std::string(kFlag));
}

// Stations are compared by id alone, and a paused station still counts as current. With no current
// station the answer is false.
bool MenuManager::isCurrent(const std::string& channelId) const
{
    const auto& current = audioPlayer_->currentChannel();
    return current && current->id == channelId;
}

MenuEntry MenuManager::channelMenuItem(const OrvaneChannel& channel)
{
    MenuEntry entry = item(channel.name);
    entry.action = ChooseStation { channel.id };
    // The target is held weakly: the manager owns the status item, which receives this menu, so a
    // strong pointer back would form a cycle that is never freed.
    entry.target = weak_from_this();
    entry.checked = isCurrent(channel.id);
    // A station held by several slots shows the lowest one. Slots count from 0 and keys from 1, so
    // slot 2 shows as "3"; widening before the addition keeps the largest int from overflowing.
    if (const auto slot = hotkeyManager_->slot(channel.id)) {
        entry.shortcut = MenuShortcut { MenuShortcut::Modifier::alt, std::to_string(static_cast<int64_t>(*slot) + 1) };
    }
    return entry;
}

// Builds one submenu per slot, each listing the whole catalogue. Every choice carries its own slot
// number and station id, so the action needs no other context when it comes back to assignSlot().
MenuEntry MenuManager::shortcutsItem()
{
    const std::weak_ptr<MenuActionTarget> self = weak_from_this();
    auto slots = std::make_shared<MenuModel>();
    slots->reserve(HotkeyManager::kSlotCount);
    for (int slot = 0; slot < HotkeyManager::kSlotCount; ++slot) {
        const auto assigned = hotkeyManager_->channelId(slot);
        const auto assignedIndex = assigned ? indexOfChannel(channels_, *assigned) : std::nullopt;
        // A stored id the catalogue lacks shows as none, but its none entry stays unticked.
        const std::string name = assignedIndex ? channels_[*assignedIndex].name : text_.localizedString("hotkey_none");

        auto choices = std::make_shared<MenuModel>();
        // The two extra places are for the none entry and the separator: 53 stations make 55
        // entries.
        choices->reserve(channels_.size() + 2);
        MenuEntry none = item(text_.localizedString("hotkey_none"));
        none.action = AssignSlot { slot, std::nullopt };
        none.target = self;
        none.checked = !assigned;
        choices->push_back(std::move(none));
        choices->push_back(MenuEntry::separator());
        for (std::size_t i = 0; i < channels_.size(); ++i) {
            MenuEntry choice = item(channels_[i].name);
            choice.action = AssignSlot { slot, channels_[i].id };
            choice.target = self;
            // Ticks are worked out per slot, so one station can be ticked under several slots.
            choice.checked = assigned && *assigned == channels_[i].id;
            choices->push_back(std::move(choice));
        }

        // Slot 0 holding Pulse reads as the Option glyph followed by "1: Pulse".
        MenuEntry slotEntry = item(std::string(kOptionGlyph) + std::to_string(slot + 1) + ": " + name);
        slotEntry.submenu = std::move(choices);
        slots->push_back(std::move(slotEntry));
    }
    MenuEntry shortcuts = item(text_.localizedString("keyboard_shortcuts"));
    shortcuts.submenu = std::move(slots);
    return shortcuts;
}

// Must be called after any change the menu shows. Player changes arrive through onStateChange;
// assigning a slot and toggling the login item call it themselves.
void MenuManager::rebuildMenu()
{
    updateStatusIcon();

    const std::weak_ptr<MenuActionTarget> self = weak_from_this();
    MenuModel menu;
    // With the full catalogue the top level has 19 entries: 6 national, 4 extra, 2 submenus, 3
    // separators and 4 commands. The reserve only avoids regrowth and is no limit.
    menu.reserve(24);

    auto stationsOf = [this](ChannelCategory category) {
        MenuModel entries;
        for (const auto& channel : channelsInCategory(channels_, category)) {
            entries.push_back(channelMenuItem(channel));
        }
        return entries;
    };
    auto appendGroup = [&menu](MenuModel&& entries) {
        for (auto& entry : entries) {
            menu.push_back(std::move(entry));
        }
    };
    // A submenu group appears only when it has stations: never an empty submenu.
    auto appendSubmenu = [&menu, this](const char* titleKey, MenuModel&& entries) {
        if (entries.empty()) {
            return;
        }
        MenuEntry group = item(text_.localizedString(titleKey));
        group.submenu = std::make_shared<const MenuModel>(std::move(entries));
        menu.push_back(std::move(group));
    };

    appendGroup(stationsOf(ChannelCategory::national));
    // The separator is added only together with extra stations, so an empty group leaves no stray
    // line.
    if (auto extra = stationsOf(ChannelCategory::extra); !extra.empty()) {
        menu.push_back(MenuEntry::separator());
        appendGroup(std::move(extra));
    }
    appendSubmenu("nations", stationsOf(ChannelCategory::nations));
    appendSubmenu("local_stations", stationsOf(ChannelCategory::local));

    menu.push_back(MenuEntry::separator());

    MenuEntry login = item(text_.localizedString("launch_at_login"));
    login.action = MenuCommand::toggleLaunchAtLogin;
    login.target = self;
    login.checked = loginItem_.isEnabled();
    menu.push_back(std::move(login));

    menu.push_back(shortcutsItem());

    MenuEntry update = item(text_.localizedString("check_for_updates"));
    update.action = MenuCommand::checkForUpdates;
    // This entry goes straight to the update controller and does not pass through
    // performMenuAction().
    update.target = updaterController_;
    menu.push_back(std::move(update));

    menu.push_back(MenuEntry::separator());

    // No target: the application itself quits.
    MenuEntry quit = item(text_.localizedString("quit"));
    quit.action = MenuCommand::quit;
    quit.shortcut = MenuShortcut { MenuShortcut::Modifier::control, "q" };
    menu.push_back(std::move(quit));

    statusItem_->setMenu(std::move(menu));
}

// ---- Actions ----

void MenuManager::performMenuAction(const MenuAction& action)
{
    if (const auto* station = std::get_if<ChooseStation>(&action)) {
        chooseStation(station->stationId);
    } else if (const auto* assignment = std::get_if<AssignSlot>(&action)) {
        assignSlot(*assignment);
    } else if (isCommand(action, MenuCommand::toggleLaunchAtLogin)) {
        toggleLaunchAtLogin();
    }
    // Nothing else is ours: updates reach the update controller, quitting the application.
}

// Choosing Pulse while it plays pauses it, choosing it again resumes it, and choosing Harbour
// starts Harbour.
void MenuManager::playOrToggle(const OrvaneChannel& channel)
{
    // The player's state change rebuilds the menu; nothing to rebuild here.
    if (isCurrent(channel.id)) {
        if (audioPlayer_->isPlaying()) {
            audioPlayer_->pause();
        } else {
            audioPlayer_->resume();
        }
    } else {
        audioPlayer_->play(channel);
    }
}

void MenuManager::chooseStation(const std::string& channelId)
{
    // An id missing from the channel list is ignored, leaving playback as it was.
    if (const auto channel = channelWithId(channels_, channelId)) {
        playOrToggle(*channel);
    }
}

void MenuManager::assignSlot(const AssignSlot& assignment)
{
    // The stored list may be longer than five, but only slots 0 to 4 can be assigned from here.
    if (assignment.slot < 0 || assignment.slot >= HotkeyManager::kSlotCount) {
        return;
    }
    // Only a station of the catalogue can be put into a slot.
    if (assignment.stationId && !channelWithId(channels_, *assignment.stationId)) {
        return;
    }
    hotkeyManager_->setChannel(assignment.stationId, assignment.slot);
    // Storing a slot does not touch the player, so no state change would refresh the ticks and
    // slot titles.
    rebuildMenu();
}

void MenuManager::hotkeyTriggered(int slot)
{
    // The slot is looked up afresh on every press.
    const auto id = hotkeyManager_->channelId(slot);
    if (!id) {
        return;
    }
    if (const auto channel = channelWithId(channels_, *id)) {
        playOrToggle(*channel);
    }
}

// Checks the slot first, because the hot key path it then triggers reports nothing back. The press
// goes through handleHotkey() and hotkeyTriggered(), so it acts exactly like the real key,
// including pausing a station that is playing.
AppCommandOutcome MenuManager::pressSlot(int64_t slot)
{
    // Tested at full width before the casts below: 4294967296 cut down to a 32-bit int would
    // become slot 0. Slot 4 is the last one accepted.
    if (slot < 0 || slot >= HotkeyManager::kSlotCount) {
        return AppCommandOutcome::unknownSlot;
    }
    const auto id = hotkeyManager_->channelId(static_cast<int>(slot));
    if (!id || !channelWithId(channels_, *id)) {
        return AppCommandOutcome::emptySlot;
    }
    hotkeyManager_->handleHotkey(static_cast<int>(slot));
    return AppCommandOutcome::done;
}

AppCommandOutcome MenuManager::playStation(const std::string& channelId)
{
    const auto channel = channelWithId(channels_, channelId);
    if (!channel) {
        return AppCommandOutcome::unknownStation;
    }
    // Skipped when the station is already playing, since playOrToggle() would pause it. Repeating
    // the command is therefore harmless: a paused station resumes, another one starts, a playing
    // one carries on.
    if (!isCurrent(channel->id) || !audioPlayer_->isPlaying()) {
        playOrToggle(*channel);
    }
    return AppCommandOutcome::done;
}

AppCommandOutcome MenuManager::toggleCurrentStation()
{
    // A copy: pausing or resuming leaves the current station as it is, but keeps no reference into it.
    const std::optional<OrvaneChannel> current = audioPlayer_->currentChannel();
    if (!current) {
        return AppCommandOutcome::noStation;
    }
    // The station passed is the current one, so this pauses or resumes it.
    playOrToggle(*current);
    return AppCommandOutcome::done;
}

void MenuManager::toggleLaunchAtLogin()
{
    // Failures are dropped: the rebuilt menu shows whatever the service reports afterwards.
    std::string error;
    // The service is asked again, so the switch follows the real state and not the tick of a menu
    // built earlier.
    if (loginItem_.isEnabled()) {
        loginItem_.unregisterItem(error);
    } else {
        loginItem_.registerItem(error);
    }
    rebuildMenu();
}

} // namespace orvane
