/*
 * Tests the status menu that MenuManager builds on fake platform services, and what its entries,
 * the slot shortcuts and directly sent actions do. The fixture keeps one set of fakes behind both
 * the AudioPlayer and the manager, and startMenu() has to run before a test reads the menu or
 * sends an action. A choice then goes from the entry to its receiver, and on to the player, the
 * stored slots or the login item. The manager answers by setting a new menu on the fake status
 * item, which the helpers search by title and action type. A fake altered directly shows in the
 * menu after the next rebuild.
 */
#include "MenuInspection.h"
#include "catalogue/OrvaneChannel.h"
#include "fakes/FakePlatform.h"
#include "hotkeys/HotkeyManager.h"
#include "menu/MenuManager.h"
#include "playback/AudioPlayer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {
namespace {

using test::FakePlatform;
using test::FakeStatusItem;
using Strings = std::vector<std::string>;

constexpr const char* kFlag = "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7"; // U+1F1EC U+1F1E7
constexpr const char* kOption = "\xE2\x8C\xA5"; // U+2325
// The defaults key of the slot list. The position in the list is the slot number, counted from 0,
// and an empty string is an empty slot.
constexpr const char* kKey = "hotkeyChannels";

const std::vector<OrvaneChannel>& catalogue()
{
    return OrvaneChannel::allChannels();
}

// Stations made here differ in id, name and category alone. Name and id are kept distinct so that
// a test can tell which of the two a title or an action carries.
OrvaneChannel station(const std::string& id, ChannelCategory category)
{
    return OrvaneChannel { id, "Name of " + id, "123456", category };
}

class MenuFixture : public ::testing::Test {
protected:
    MenuManager::Services services()
    {
        return MenuManager::Services { fake.hotkeys, fake.defaults, fake.loginItem, fake.text, fake.updaters };
    }

    void storeSlots(const Strings& ids) { fake.defaults.storeStrings(kKey, ids); }

    // Without an argument the manager uses the full catalogue. An empty vector is still a value,
    // so it gives a menu with no stations and does not fall back to the catalogue.
    void startMenu(std::optional<std::vector<OrvaneChannel>> channels = std::nullopt)
    {
        manager = channels ? MenuManager::create(statusItem, player, services(), *channels)
                           : MenuManager::create(statusItem, player, services());
        manager->start();
    }

    // What the audio player's state change does: the manager rebuilds title and menu.
    void rebuild() { player->onStateChange(); }

    // Refers to the model held by the status item now, so take entries from it again after a
    // rebuild.
    const MenuModel& menu() const { return statusItem->menu; }

    // Finds the submenu by its English title and uses the result unchecked, so a test that
    // replaces that text cannot call this. A slot number outside the submenu makes at() throw.
    const MenuModel& slotMenu(int slot) const
    {
        const auto* shortcuts = test::findEntry(menu(), "Keyboard Shortcuts");
        return *shortcuts->submenu->at(static_cast<std::size_t>(slot)).submenu;
    }
    std::string slotTitle(int slot) const
    {
        return test::findEntry(menu(), "Keyboard Shortcuts")->submenu->at(static_cast<std::size_t>(slot)).title;
    }

    // The station entry of the status menu (not of a slot submenu) titled `name`.
    const MenuEntry& stationEntry(const std::string& name) const
    {
        // The action type keeps the slot submenus out: their entries have the same titles but
        // carry AssignSlot. Stations inside the nations and local submenus are found as well.
        for (const auto* entry : test::entriesWith<ChooseStation>(menu())) {
            if (entry->title == name) {
                return *entry;
            }
        }
        // GoogleTest reports the exception as a failure of the running test, so callers can use
        // the returned reference without a null check.
        throw std::logic_error("no station entry " + name);
    }
    // Returns a list and not a single name, so a tick left behind on the previous station fails
    // the comparison.
    Strings tickedStations() const
    {
        Strings ticked;
        for (const auto* entry : test::entriesWith<ChooseStation>(menu())) {
            if (entry->checked) {
                ticked.push_back(entry->title);
            }
        }
        return ticked;
    }
    // The titles of the ticked entries of one slot submenu.
    Strings tickedChoices(int slot) const
    {
        Strings ticked;
        for (const auto& entry : slotMenu(slot)) {
            if (entry.checked) {
                ticked.push_back(entry.title);
            }
        }
        return ticked;
    }

    // Goes through the entry and its receiver, as a click would, so it also proves that the entry
    // is wired up.
    bool chooseStation(const std::string& name) { return test::choose(stationEntry(name)); }
    // Skips the menu and hands the action straight to the manager. That lets a test send what no
    // entry offers, such as slot -1 or an unknown id.
    void perform(const MenuAction& action) { manager->performMenuAction(action); }

    // Lets pending stream resolutions finish: each playlist answers with no rewindable variant.
    void finishResolution()
    {
        // The size is read again on each pass and access is by index, so a request added while
        // another is being answered is answered too.
        for (std::size_t i = 0; i < fake.http.requests.size(); ++i) {
            if (!fake.http.requests[i].answered) {
                fake.http.respond(i, "#EXTM3U\n");
            }
        }
        // Answers take effect through work queued on the fake main thread, so the tests check
        // isPlaying() after this has run.
        fake.mainThread.drain();
    }

    // Comparing the optional with an id fails cleanly when no station is current, where reading
    // the id directly would dereference nothing.
    std::optional<std::string> currentId() const
    {
        const auto& current = player->currentChannel();
        return current ? std::optional<std::string>(current->id) : std::nullopt;
    }

    // Declaration order matters: the player is built from members of fake, so fake must be
    // constructed first. Members are destroyed in reverse, so the manager goes before the player
    // and the fakes outlast both.
    FakePlatform fake;
    std::shared_ptr<FakeStatusItem> statusItem = std::make_shared<FakeStatusItem>();
    std::shared_ptr<AudioPlayer> player = AudioPlayer::create(AudioPlayer::Services {
        fake.media, fake.nowPlaying, fake.remoteCommands, fake.http, fake.mainThread, fake.platform.streams });
    std::shared_ptr<MenuManager> manager;
};

using Menu = MenuFixture;
using MenuActions = MenuFixture;

// ---- Construction ----

TEST_F(Menu, FirstBuildListsTheCatalogueInFourGroupsAnd342Entries)
{
    startMenu();
    // With no current station the title is the bare flag, without the space that otherwise
    // precedes a station name.
    EXPECT_EQ(statusItem->title(), kFlag);
    EXPECT_EQ(statusItem->menuSets, 1);

    // The outline shows the top level only: "---" is a separator and the number in brackets is the
    // count of entries in that submenu.
    const Strings expected {
        "Pulse",
        "Harbour",
        "Concert",
        "Spoken",
        "Matchday Live",
        "7 Beat",
        "---",
        "Spoken Archive",
        "Matchday Extra",
        "Diaspora Network",
        "Overseas Service",
        "Nations[5]",
        "Local Stations[38]",
        "---",
        "Launch at Login",
        "Keyboard Shortcuts[5]",
        "Check for Updates\xE2\x80\xA6",
        "---",
        "Quit",
    };
    EXPECT_EQ(test::outline(menu()), expected);
    // The count includes nested entries: 19 at the top, 5 nations, 38 local stations, 5 slots, and
    // 5 times 55 slot choices, which makes 342.
    EXPECT_EQ(test::countEntries(menu()), 342u);
    EXPECT_TRUE(tickedStations().empty());

    // Submenu groups keep catalogue order.
    const auto* local = test::findEntry(menu(), "Local Stations");
    EXPECT_EQ(local->submenu->front().title, "Radio Ashmere");
    EXPECT_EQ(local->submenu->back().title, "Orvane NM");
    EXPECT_EQ(test::findEntry(menu(), "Nations")->submenu->back().title, "Radio na Fj\xC3\xA4lla");
}

TEST_F(Menu, StationEntriesNameTheirStationInEveryGroup)
{
    startMenu();
    const auto entries = test::entriesWith<ChooseStation>(menu());
    // 53 is 6 national, 4 extra, 5 nations and 38 local stations. The assertion must stop the test
    // on a mismatch, because the loop uses the same index for the catalogue.
    ASSERT_EQ(entries.size(), 53u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i]->title);
        // Menu order equals catalogue order with the full catalogue.
        EXPECT_EQ(entries[i]->title, catalogue()[i].name);
        EXPECT_EQ(entries[i]->action, MenuAction { ChooseStation { catalogue()[i].id } });
        // The entry refers to its receiver weakly, so lock() has to yield the very manager the
        // fixture holds.
        EXPECT_EQ(entries[i]->target.lock(), manager);
    }
    EXPECT_EQ(stationEntry("Radio Ashmere").action, MenuAction { ChooseStation { "orvane_radio_ashmere" } });
}

TEST_F(Menu, SlotSubmenusAssignEveryStation)
{
    startMenu();
    for (int slot = 0; slot < 5; ++slot) {
        SCOPED_TRACE(slot);
        const auto& entries = slotMenu(slot);
        // 55 is the none entry, a separator and 53 stations. Station i therefore sits at index i +
        // 2, which the loop below relies on.
        ASSERT_EQ(entries.size(), 55u);
        EXPECT_EQ(entries[0].title, "None");
        EXPECT_EQ(entries[0].action, (MenuAction { AssignSlot { slot, std::nullopt } }));
        EXPECT_TRUE(entries[1].isSeparator);
        for (std::size_t i = 0; i < 53; ++i) {
            const auto& entry = entries[i + 2];
            EXPECT_EQ(entry.title, catalogue()[i].name);
            EXPECT_EQ(entry.action, (MenuAction { AssignSlot { slot, catalogue()[i].id } }));
            EXPECT_EQ(entry.target.lock(), manager);
            // Slot 0 holds Pulse by default, yet its entry here shows no digit. Key equivalents
            // belong to the station entries of the main menu.
            EXPECT_FALSE(entry.shortcut);
        }
    }
    EXPECT_EQ(slotMenu(4).back().action, (MenuAction { AssignSlot { 4, "orvane_nm" } }));
}

TEST_F(Menu, SlotsShowInTitlesTicksAndKeyEquivalents)
{
    storeSlots({ "orvane_pulse" });
    startMenu();

    const std::string none = "None";
    // Slots count from 0 and digits from 1, so slot 1 holding Concert gives the option sign
    // followed by "2: Concert".
    auto title = [](int digit, const std::string& name) { return kOption + std::to_string(digit) + ": " + name; };
    struct Case {
        const char* name;
        Strings stored;
        Strings slotNames; // the names in the five slot titles
        std::vector<Strings> ticked; // per slot submenu
        std::map<std::string, std::string> keys; // station name -> key equivalent
    };
    // An empty slot is titled None and has its none entry ticked. An id the catalogue lacks is
    // also titled None, but nothing is ticked, hence the empty lists. A station held twice shows
    // its lowest digit: slots 0 and 3 give "1". List positions 5 and 6 have no submenu but still
    // give their stations the digits 6 and 7.
    const Case cases[] = {
        { "station in slot 1 only", { "", "orvane_concert", "", "", "" }, { none, "Concert", none, none, none },
            { { none }, { "Concert" }, { none }, { none }, { none } }, { { "Concert", "2" } } },
        { "same station in slots 0 and 3", { "orvane_concert", "", "", "orvane_concert", "" },
            { "Concert", none, none, "Concert", none }, { { "Concert" }, { none }, { none }, { "Concert" }, { none } },
            { { "Concert", "1" } } },
        { "all five empty", { "", "", "", "", "" }, { none, none, none, none, none },
            { { none }, { none }, { none }, { none }, { none } }, {} },
        { "an id the catalogue lacks in slot 4", { "orvane_nm", "", "", "", "not_a_station" },
            { "Orvane NM", none, none, none, none }, { { "Orvane NM" }, { none }, { none }, { none }, {} },
            { { "Orvane NM", "1" } } },
        { "ids are compared whole", { "orvane_pulse ", "Orvane_harbour", "orvane_concer", "", "" },
            { none, none, none, none, none }, { {}, {}, {}, { none }, { none } }, {} },
        { "a sixth and seventh entry", { "", "", "", "", "", "orvane_7beat", "orvane_nm" },
            { none, none, none, none, none }, { { none }, { none }, { none }, { none }, { none } },
            { { "7 Beat", "6" }, { "Orvane NM", "7" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeSlots(c.stored);
        // Storing the slots does not refresh the menu by itself, so without this the checks would
        // read the previous case's menu.
        rebuild();
        for (int slot = 0; slot < 5; ++slot) {
            SCOPED_TRACE(slot);
            EXPECT_EQ(slotTitle(slot), title(slot + 1, c.slotNames[static_cast<std::size_t>(slot)]));
            EXPECT_EQ(tickedChoices(slot), c.ticked[static_cast<std::size_t>(slot)]);
        }
        for (const auto* entry : test::entriesWith<ChooseStation>(menu())) {
            const auto key = c.keys.find(entry->title);
            // Stations outside the expected map must have no shortcut, which catches a digit left
            // over from an earlier case.
            if (key == c.keys.end()) {
                EXPECT_FALSE(entry->shortcut) << entry->title;
            } else {
                EXPECT_EQ(entry->shortcut, (MenuShortcut { MenuShortcut::Modifier::alt, key->second })) << entry->title;
            }
        }
    }
}

TEST_F(Menu, CurrentStationIsTickedAndTitledWhetherPlayingOrPaused)
{
    startMenu();
    // Title and tick are checked before the stream is resolved, so they follow the choice of
    // station and do not wait for playback.
    ASSERT_TRUE(chooseStation("Radio Ashmere")); // sits in the local submenu
    const std::string titled = std::string(kFlag) + " Radio Ashmere";
    EXPECT_EQ(statusItem->title(), titled);
    EXPECT_EQ(tickedStations(), Strings { "Radio Ashmere" });

    finishResolution();
    ASSERT_TRUE(player->isPlaying());
    // Choosing the current station again pauses it. The playing state is asserted first, so the
    // unchanged title and tick really are those of a paused station.
    ASSERT_TRUE(chooseStation("Radio Ashmere"));
    ASSERT_FALSE(player->isPlaying());
    EXPECT_EQ(statusItem->title(), titled);
    EXPECT_EQ(tickedStations(), Strings { "Radio Ashmere" });

    ASSERT_TRUE(chooseStation("Radio na Fj\xC3\xA4lla"));
    EXPECT_EQ(statusItem->title(), std::string(kFlag) + " Radio na Fj\xC3\xA4lla");
    EXPECT_EQ(tickedStations(), Strings { "Radio na Fj\xC3\xA4lla" });
}

TEST_F(Menu, GroupsFollowTheCatalogueGivenAndEmptyGroupsLeaveNoTrace)
{
    using C = ChannelCategory;
    // The tail opens with a separator even when the head is empty, so a menu without stations
    // starts with "---".
    const Strings tail { "---", "Launch at Login", "Keyboard Shortcuts[5]", "Check for Updates\xE2\x80\xA6", "---",
        "Quit" };
    struct Case {
        const char* name;
        std::vector<OrvaneChannel> channels;
        Strings head; // the outline up to the fixed items
    };
    // Groups come out as national, extra, nations, local, whatever the row order, while rows of
    // one group keep theirs: l1 stays before l2. The separator ahead of the extra stations
    // disappears with that group, and an empty nations or local group has no submenu entry.
    const Case cases[] = {
        { "no extra stations",
            { station("a", C::national), station("b", C::national), station("n", C::nations), station("l", C::local) },
            { "Name of a", "Name of b", "Nations[1]", "Local Stations[1]" } },
        { "no nations or local stations", { station("a", C::national), station("e", C::extra) },
            { "Name of a", "---", "Name of e" } },
        { "rows out of group order",
            { station("l1", C::local), station("n", C::nations), station("e", C::extra), station("a", C::national),
                station("l2", C::local) },
            { "Name of a", "---", "Name of e", "Nations[1]", "Local Stations[2]" } },
        { "local stations only", { station("l", C::local) }, { "Local Stations[1]" } },
        { "no stations at all", {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new status item for each case makes sure that the menu read below was set by the
        // manager just started.
        statusItem = std::make_shared<FakeStatusItem>();
        startMenu(c.channels);
        Strings expected = c.head;
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(test::outline(menu()), expected);
        for (const auto& channel : c.channels) {
            EXPECT_EQ(stationEntry(channel.name).action, MenuAction { ChooseStation { channel.id } }) << channel.name;
        }
        // Slot submenus list every station in catalogue order, whatever the groups.
        ASSERT_EQ(slotMenu(2).size(), c.channels.size() + 2);
        for (std::size_t i = 0; i < c.channels.size(); ++i) {
            EXPECT_EQ(slotMenu(2)[i + 2].title, c.channels[i].name);
            EXPECT_EQ(slotMenu(2)[i + 2].action, (MenuAction { AssignSlot { 2, c.channels[i].id } }));
        }
    }
}

TEST_F(Menu, FixedItemsAndOnlyStationsAndQuitHaveKeyEquivalents)
{
    startMenu();
    const auto* login = test::findEntry(menu(), "Launch at Login");
    EXPECT_EQ(login->action, MenuAction { MenuCommand::toggleLaunchAtLogin });
    EXPECT_EQ(login->target.lock(), manager);

    const auto* update = test::findEntry(menu(), "Check for Updates\xE2\x80\xA6");
    EXPECT_EQ(update->action, MenuAction { MenuCommand::checkForUpdates });
    // One updater controller was made, with true as its argument. The update entry must point at
    // that controller and not at the manager, so choosing it raises the controller's count of
    // checks.
    ASSERT_EQ(fake.updaters.startingArguments, std::vector<bool> { true });
    EXPECT_EQ(update->target.lock(), fake.updaters.lastController);
    EXPECT_TRUE(test::choose(*update));
    EXPECT_EQ(fake.updaters.lastController->checks, 1);

    const auto* quit = test::findEntry(menu(), "Quit");
    EXPECT_EQ(quit->action, MenuAction { MenuCommand::quit });
    // Quit has no receiver of its own, unlike the login entry, which points at the manager.
    EXPECT_EQ(quit->target.lock(), nullptr);
    EXPECT_EQ(quit->shortcut, (MenuShortcut { MenuShortcut::Modifier::control, "q" }));

    // Defaults were seeded, so three stations carry digits.
    std::vector<std::string> withKeys;
    // The lambda calls itself for submenus, which needs a named std::function: a variable declared
    // auto cannot be used in its own initializer.
    std::function<void(const MenuModel&)> scan = [&](const MenuModel& model) {
        for (const auto& entry : model) {
            if (entry.shortcut) {
                withKeys.push_back(entry.title + "=" + entry.shortcut->key);
            }
            if (entry.submenu) {
                // An entry that opens a submenu carries no action of its own.
                EXPECT_TRUE(std::holds_alternative<std::monostate>(entry.action)) << entry.title;
                scan(*entry.submenu);
            }
        }
    };
    scan(menu());
    // The scan goes depth first in menu order. Nested slot choices for the same three stations add
    // nothing, so each digit appears once and Quit comes last.
    EXPECT_EQ(withKeys, (Strings { "Pulse=1", "Harbour=2", "Spoken=3", "Quit=q" }));
}

TEST_F(Menu, LoginItemIsTickedOnlyWhenEnabled)
{
    startMenu();
    // Going back to false at the end shows that the tick is also removed, not just set.
    for (const bool enabled : { false, true, false }) {
        SCOPED_TRACE(enabled);
        fake.loginItem.enabled = enabled;
        rebuild();
        EXPECT_EQ(test::findEntry(menu(), "Launch at Login")->checked, enabled);
    }
}

TEST_F(Menu, TextsAreLookedUpOnEveryRebuild)
{
    startMenu();
    // The menu was already built with the old texts, so the new ones can appear only if the
    // rebuild looks them up again.
    fake.text.texts["quit"] = "Beenden";
    fake.text.texts["hotkey_none"] = "Keiner";
    fake.text.texts.erase("nations"); // no text: the key itself shows
    rebuild();
    EXPECT_NE(test::findEntry(menu(), "Beenden"), nullptr);
    EXPECT_NE(test::findEntry(menu(), "nations"), nullptr);
    // One text serves both places: the title of an empty slot and the first entry of its submenu.
    // Slot 4 is empty in the seeded defaults.
    EXPECT_EQ(slotTitle(4), std::string(kOption) + "5: Keiner");
    EXPECT_EQ(slotMenu(4)[0].title, "Keiner");
}

TEST_F(Menu, StatusItemWithoutButtonStillGetsItsMenu)
{
    // The argument gives a status item that has no button to put a title on. The menu must still
    // be set, and set again after a choice, while no title is recorded.
    statusItem = std::make_shared<FakeStatusItem>(false);
    startMenu();
    EXPECT_EQ(statusItem->menuSets, 1);
    EXPECT_EQ(test::countEntries(menu()), 342u);
    EXPECT_TRUE(statusItem->statusButton.titles.empty());
    ASSERT_TRUE(chooseStation("Pulse"));
    EXPECT_EQ(statusItem->menuSets, 2);
    EXPECT_TRUE(statusItem->statusButton.titles.empty());
}

// ---- Actions ----

TEST_F(MenuActions, StationEntryStartsAStationOrTogglesTheCurrentOne)
{
    startMenu();
    ASSERT_TRUE(chooseStation("Pulse"));
    EXPECT_EQ(currentId(), "orvane_pulse");
    ASSERT_EQ(fake.http.requests.size(), 1u);
    // Playback has to be running before the next choice can count as a pause.
    finishResolution();
    ASSERT_TRUE(player->isPlaying());

    ASSERT_TRUE(chooseStation("Pulse"));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(fake.nowPlaying.states.back(), PlaybackState::paused);
    ASSERT_TRUE(chooseStation("Pulse"));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(fake.nowPlaying.states.back(), PlaybackState::playing);
    EXPECT_EQ(fake.http.requests.size(), 1u) << "toggling fetches nothing";

    // Another station starts at once with its own request, even though the first one is playing.
    ASSERT_TRUE(chooseStation("Overseas Service"));
    EXPECT_EQ(currentId(), "orvane_overseas_service");
    EXPECT_EQ(fake.http.requests.size(), 2u);
}

TEST_F(MenuActions, StationIdsThatNameNothingAreIgnored)
{
    startMenu();
    const int menusBefore = statusItem->menuSets;
    // Ids are compared exactly: a trailing space, a capital letter or a missing last letter is
    // enough to name nothing. Such an action must not even cause a rebuild.
    for (const char* id : { "", "not_a_station", "orvane_pulse ", "Orvane_pulse", "orvane_puls" }) {
        SCOPED_TRACE(id);
        perform(ChooseStation { id });
    }
    EXPECT_FALSE(currentId());
    EXPECT_TRUE(fake.http.requests.empty());
    EXPECT_TRUE(fake.nowPlaying.states.empty());
    EXPECT_EQ(statusItem->menuSets, menusBefore);
}

TEST_F(MenuActions, AssignmentStoresTheChosenStationAndRebuilds)
{
    struct Case {
        const char* name;
        int slot;
        const char* station; // null: the none entry
        Strings stored;
    };
    const Strings defaults { "orvane_pulse", "orvane_harbour", "orvane_spoken_fm", "", "" };
    // Each case starts from the defaults. Assigning a station does not take it out of a slot that
    // already holds it: Pulse put into slot 3 stays in slot 0 as well.
    const Case cases[] = {
        { "none entry of slot 2 empties it", 2, nullptr, { "orvane_pulse", "orvane_harbour", "", "", "" } },
        { "first station in slot 1", 1, "orvane_pulse",
            { "orvane_pulse", "orvane_pulse", "orvane_spoken_fm", "", "" } },
        { "station held by slot 0 also in slot 3", 3, "orvane_pulse",
            { "orvane_pulse", "orvane_harbour", "orvane_spoken_fm", "orvane_pulse", "" } },
        { "the station a slot already holds stays", 1, "orvane_harbour", defaults },
        { "last station in slot 4", 4, "orvane_nm",
            { "orvane_pulse", "orvane_harbour", "orvane_spoken_fm", "", "orvane_nm" } },
        { "none entry of slot 0", 0, nullptr, { "", "orvane_harbour", "orvane_spoken_fm", "", "" } },
    };
    startMenu();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeSlots(defaults);
        // Reset after storeSlots(), so the count below covers the manager's own writing and not
        // the preparation.
        fake.defaults.writes = 0;
        const int menusBefore = statusItem->menuSets;
        // The null check comes first because a std::string must not be built from a null pointer.
        perform(AssignSlot { c.slot, c.station ? std::optional<std::string>(c.station) : std::nullopt });
        // Exactly one write and one rebuild are expected in each case, including the one where the
        // slot already holds the chosen station.
        EXPECT_EQ(fake.defaults.writes, 1);
        EXPECT_EQ(fake.defaults.strings(kKey), c.stored);
        EXPECT_EQ(statusItem->menuSets, menusBefore + 1);
    }

    // The rebuilt menu shows the emptied slot 2 as none, ticked.
    storeSlots(defaults);
    // Index 0 is the none entry. The stored list was changed without a rebuild, but this entry's
    // action is the same in any slot 2 submenu.
    ASSERT_TRUE(test::choose(slotMenu(2)[0]));
    EXPECT_EQ(slotTitle(2), std::string(kOption) + "3: None");
    EXPECT_EQ(tickedChoices(2), Strings { "None" });

    // A station in slots 0 and 3 keeps the lower digit.
    ASSERT_TRUE(test::choose(slotMenu(3)[2]));
    EXPECT_EQ(stationEntry("Pulse").shortcut->key, "1");
    EXPECT_EQ(slotTitle(3), std::string(kOption) + "4: Pulse");
    EXPECT_EQ(slotTitle(0), std::string(kOption) + "1: Pulse");
}

TEST_F(MenuActions, AssignmentsThatNameNothingAreIgnored)
{
    startMenu();
    const auto storedBefore = fake.defaults.strings(kKey);
    fake.defaults.writes = 0;
    const int menusBefore = statusItem->menuSets;
    // Valid slots are 0 to 4, so -1 and 5 lie just outside, and the integer limits would expose
    // arithmetic on an unchecked slot. An empty string is not the same as no id: no id empties a
    // valid slot, while "" names no station and is ignored.
    const AssignSlot assignments[] = { { -1, "orvane_pulse" }, { -1, std::nullopt }, { 5, "orvane_pulse" },
        { 5, std::nullopt }, { INT_MAX, std::nullopt }, { INT_MIN, "orvane_nm" }, { 0, "not_a_station" }, { 1, "" },
        { 2, "orvane_pulse " } };
    for (const auto& assignment : assignments) {
        SCOPED_TRACE(testing::Message() << assignment.slot << " " << assignment.stationId.value_or("(none)"));
        perform(assignment);
    }
    EXPECT_EQ(fake.defaults.writes, 0);
    EXPECT_EQ(fake.defaults.strings(kKey), storedBefore);
    EXPECT_EQ(statusItem->menuSets, menusBefore);
}

TEST_F(MenuActions, ShortcutStartsOrTogglesItsSlotsStation)
{
    storeSlots({ "orvane_pulse", "orvane_harbour", "", "", "not_a_station" });
    startMenu();

    // Digit n stands for slot n - 1, so digit 1 plays Pulse and digit 5 reads the unknown id in
    // slot 4.
    ASSERT_TRUE(fake.hotkeys.press(test::altDigit(1)));
    EXPECT_EQ(currentId(), "orvane_pulse");
    finishResolution();
    ASSERT_TRUE(player->isPlaying());
    fake.hotkeys.press(test::altDigit(1));
    EXPECT_FALSE(player->isPlaying());
    fake.hotkeys.press(test::altDigit(1));
    EXPECT_TRUE(player->isPlaying());

    fake.hotkeys.press(test::altDigit(2));
    EXPECT_EQ(currentId(), "orvane_harbour");
    finishResolution();

    // An empty slot and a stale id change nothing at all.
    const auto states = fake.nowPlaying.states.size();
    const auto infos = fake.nowPlaying.infos.size();
    const int menus = statusItem->menuSets;
    // The press still reports true for an empty slot and for an unknown id; just the effect is
    // absent.
    EXPECT_TRUE(fake.hotkeys.press(test::altDigit(3))); // empty
    EXPECT_TRUE(fake.hotkeys.press(test::altDigit(5))); // not in the catalogue
    EXPECT_EQ(currentId(), "orvane_harbour");
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(fake.nowPlaying.states.size(), states);
    EXPECT_EQ(fake.nowPlaying.infos.size(), infos);
    EXPECT_EQ(statusItem->menuSets, menus);

    // The slot is read afresh on every press.
    storeSlots({ "orvane_pulse", "orvane_harbour", "orvane_concert", "", "" });
    fake.hotkeys.press(test::altDigit(3));
    EXPECT_EQ(currentId(), "orvane_concert");
}

TEST_F(MenuActions, LoginItemToggleFollowsTheStateAndDropsFailures)
{
    struct Case {
        bool enabled;
        bool fails;
        bool expectRegister;
        bool tickAfter;
    };
    // The state at the time of the choice picks the request: enabled asks to unregister, not
    // enabled asks to register. When the request fails the state stays as it was, so an enabled
    // item keeps its tick.
    const Case cases[] = {
        { true, false, false, false },
        { false, false, true, true },
        { true, true, false, true },
        { false, true, true, false },
    };
    startMenu();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.enabled ? "enabled" : "not enabled") << (c.fails ? ", failing" : ""));
        fake.loginItem.enabled = c.enabled;
        fake.loginItem.failRequests = c.fails;
        fake.loginItem.registerCalls = 0;
        fake.loginItem.unregisterCalls = 0;
        rebuild();
        const int menus = statusItem->menuSets;
        ASSERT_TRUE(test::choose(*test::findEntry(menu(), "Launch at Login")));
        EXPECT_EQ(fake.loginItem.registerCalls, c.expectRegister ? 1 : 0);
        EXPECT_EQ(fake.loginItem.unregisterCalls, c.expectRegister ? 0 : 1);
        // The menu is rebuilt once even when the request fails, so the tick shows the real state
        // and not the one asked for.
        EXPECT_EQ(statusItem->menuSets, menus + 1);
        EXPECT_EQ(test::findEntry(menu(), "Launch at Login")->checked, c.tickAfter);
    }
}

TEST_F(MenuActions, ActionsForOtherReceiversDoNothingHere)
{
    startMenu();
    const int menus = statusItem->menuSets;
    fake.defaults.writes = 0;
    // The empty action, the update check and quit are sent straight to the manager, although their
    // entries do not name it as receiver. It must leave them without a rebuild, a write or a call
    // to the updater.
    for (const auto& action :
        { MenuAction {}, MenuAction { MenuCommand::checkForUpdates }, MenuAction { MenuCommand::quit } }) {
        perform(action);
    }
    EXPECT_EQ(statusItem->menuSets, menus);
    EXPECT_EQ(fake.defaults.writes, 0);
    EXPECT_FALSE(currentId());
    EXPECT_EQ(fake.loginItem.registerCalls + fake.loginItem.unregisterCalls, 0);
    EXPECT_EQ(fake.updaters.lastController->checks, 0);
}

} // namespace
} // namespace orvane
