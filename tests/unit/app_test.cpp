/*
 * Launches the app on one set of fakes, then checks what it stored, showed and bound. The launch
 * tests go through App::start(), while the wiring tests build the player and menu manager by hand,
 * so that one can be dropped or made twice while the rest stay. Stored slots and recorded calls
 * last for the whole test, so a second launch finds what the first one left.
 */
#include "MenuInspection.h"
#include "app/App.h"
#include "fakes/FakePlatform.h"
#include "hotkeys/HotkeyManager.h"
#include "menu/MenuManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using test::FakePlatform;
using test::FakeStatusItem;
using Strings = std::vector<std::string>;

constexpr const char* kFlag = "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7";
// The list under this key holds station ids by slot index; an empty string is an unassigned slot.
constexpr const char* kKey = "hotkeyChannels";

class AppTest : public ::testing::Test {
protected:
    // The caller keeps the app in a local, so it is destroyed before the fixture's fakes it runs
    // on.
    std::unique_ptr<App> launch()
    {
        auto app = std::make_unique<App>(fake.platform);
        app->start();
        return app;
    }

    MenuManager::Services menuServices()
    {
        return MenuManager::Services { fake.hotkeys, fake.defaults, fake.loginItem, fake.text, fake.updaters };
    }

    FakePlatform fake;
};

using AppStart = AppTest;
using AppWiring = AppTest;

// The player installs its remote command handlers as soon as it is made; the status item, menu
// manager and key bindings wait for start().
TEST_F(AppStart, ConstructionMakesOnlyThePlayerAndItsRemoteCommands)
{
    App app(fake.platform);
    ASSERT_TRUE(app.audioPlayer());
    EXPECT_FALSE(app.audioPlayer()->currentChannel());
    EXPECT_FALSE(fake.remoteCommands.handlers.empty());
    EXPECT_FALSE(app.statusItem());
    EXPECT_FALSE(app.menuManager());
    EXPECT_EQ(fake.statusBar.itemsMade, 0);
    EXPECT_TRUE(fake.hotkeys.bindings.empty());
}

TEST_F(AppStart, FirstLaunchSeedsSlotsZeroToTwoAndShowsTheBareFlag)
{
    const auto app = launch();

    EXPECT_EQ(fake.statusBar.itemsMade, 1);
    ASSERT_EQ(app->statusItem(), fake.statusBar.lastItem);
    EXPECT_EQ(app->menuManager()->statusItem(), app->statusItem());
    EXPECT_EQ(app->menuManager()->audioPlayer(), app->audioPlayer());
    // All five slots get a key though only three are seeded: a binding belongs to the slot, not to
    // the station in it.
    EXPECT_EQ(fake.hotkeys.bindings.size(), 5u);
    EXPECT_EQ(fake.updaters.startingArguments, std::vector<bool> { true });

    EXPECT_EQ(fake.defaults.strings(kKey), (Strings { "orvane_pulse", "orvane_harbour", "orvane_spoken_fm", "", "" }));
    const auto& item = *fake.statusBar.lastItem;
    EXPECT_EQ(item.title(), kFlag);
    EXPECT_EQ(item.statusButton.titles, (Strings { kFlag, kFlag })) << "set by start(), then by the first build";
    EXPECT_EQ(item.menuSets, 1);
    EXPECT_EQ(test::countEntries(item.menu), 342u);
    for (const auto* entry : test::entriesWith<ChooseStation>(item.menu)) {
        EXPECT_FALSE(entry->checked) << entry->title;
    }

    // Nothing plays or is fetched at launch.
    EXPECT_FALSE(app->audioPlayer()->currentChannel());
    EXPECT_TRUE(fake.http.requests.empty());
    EXPECT_TRUE(fake.nowPlaying.infos.empty());
    EXPECT_EQ(fake.media.playersMade, 0);
}

TEST_F(AppStart, AnyAssignedSlotStopsTheSeeding)
{
    // One non-empty string at any index is enough, even if it names no station: a lone space
    // counts, and so does an id at index 6, beyond the five slots. Short and long lists keep their
    // length too.
    const std::vector<Strings> stored {
        { "", "", "", "", "not_a_station" },
        { "", "", "orvane_concert" },
        { "orvane_nm", "", "", "", "" },
        { "", "", "", "", "", "", "orvane_pulse" },
        { " ", "", "", "", "" },
    };
    for (const auto& ids : stored) {
        SCOPED_TRACE(testing::PrintToString(ids));
        fake.defaults.storeStrings(kKey, ids);
        // Restarted after the test's own store, so that the count covers the launch alone.
        fake.defaults.writes = 0;
        const auto app = launch();
        EXPECT_EQ(fake.defaults.writes, 0);
        EXPECT_EQ(fake.defaults.strings(kKey), ids);
    }
}

// Five empty strings count as nothing assigned, so clearing every slot lasts only until the next
// launch. The inner scope ends the first app before the second starts on the same defaults.
TEST_F(AppStart, EmptiedSlotsAreSeededAgain)
{
    {
        const auto first = launch();
        // The user picks the none entry of the three assigned slots.
        for (int slot = 0; slot < 3; ++slot) {
            first->menuManager()->performMenuAction(AssignSlot { slot, std::nullopt });
        }
        EXPECT_EQ(fake.defaults.strings(kKey), Strings(5, ""));
    }
    const auto second = launch();
    EXPECT_EQ(fake.defaults.strings(kKey), (Strings { "orvane_pulse", "orvane_harbour", "orvane_spoken_fm", "", "" }));
}

TEST_F(AppStart, StatusItemWithoutButtonGetsNoTitleButAMenu)
{
    fake.statusBar.itemsHaveButton = false;
    const auto app = launch();
    EXPECT_TRUE(fake.statusBar.lastItem->statusButton.titles.empty());
    EXPECT_EQ(fake.statusBar.lastItem->menuSets, 1);
}

TEST_F(AppWiring, CallbacksHoldTheMenuManagerWeakly)
{
    auto player = AudioPlayer::create(AudioPlayer::Services {
        fake.media, fake.nowPlaying, fake.remoteCommands, fake.http, fake.mainThread, fake.platform.streams });
    auto statusItem = std::make_shared<FakeStatusItem>();
    auto manager = MenuManager::create(statusItem, player, menuServices());
    manager->start();
    ASSERT_TRUE(player->onStateChange);
    ASSERT_TRUE(manager->hotkeyManager()->onHotkeyPressed);

    const int menus = statusItem->menuSets;
    std::weak_ptr<MenuManager> watch = manager;
    manager.reset();
    // The player and status item are still held by the test, so a strong reference in a callback
    // or a menu entry would show up here.
    EXPECT_TRUE(watch.expired()) << "neither callback nor the menu's entries keep the manager alive";

    // Both callbacks are still installed and now do nothing.
    player->onStateChange();
    // The key is still bound, so the press is delivered; with the manager gone, its receiver
    // starts no station.
    EXPECT_TRUE(fake.hotkeys.press(test::altDigit(1)));
    EXPECT_FALSE(player->currentChannel());
    EXPECT_EQ(statusItem->menuSets, menus);
    // The menu left behind names a target that is gone: choosing its entries reaches nothing.
    EXPECT_FALSE(test::choose(statusItem->menu.front()));
}

// MenuManager::create() alone installs both receivers, without start(), and builds no menu. The
// player has room for one onStateChange, so making the second manager cuts the first one off.
TEST_F(AppWiring, ASecondAssignmentReplacesTheFirstReceiver)
{
    auto player = AudioPlayer::create(AudioPlayer::Services {
        fake.media, fake.nowPlaying, fake.remoteCommands, fake.http, fake.mainThread, fake.platform.streams });
    auto firstItem = std::make_shared<FakeStatusItem>();
    auto secondItem = std::make_shared<FakeStatusItem>();
    const auto first = MenuManager::create(firstItem, player, menuServices());
    const auto second = MenuManager::create(secondItem, player, menuServices());

    player->onStateChange();
    EXPECT_EQ(firstItem->menuSets, 0);
    EXPECT_EQ(secondItem->menuSets, 1);

    // Presses reach the newest manager only.
    fake.defaults.storeStrings(kKey, { "orvane_concert" });
    // Alt and digit 1 press slot 0. The station was stored after both managers were made, so the
    // slot is read at the press and not kept from creation.
    EXPECT_TRUE(fake.hotkeys.press(test::altDigit(1)));
    ASSERT_TRUE(player->currentChannel());
    EXPECT_EQ(player->currentChannel()->id, "orvane_concert");
    EXPECT_EQ(secondItem->title(), std::string(kFlag) + " Concert");
    EXPECT_EQ(firstItem->menuSets, 0);
    EXPECT_TRUE(firstItem->statusButton.titles.empty());
}

} // namespace
} // namespace orvane
