// The commands a later start hands to the running program (orvanemenu --slot, --play, --toggle,
// --skip), as the app installs them on the platform's command centre.
#include "app/App.h"
#include "fakes/FakePlatform.h"
#include "menu/MenuManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using test::FakePlatform;
using Outcome = AppCommandOutcome;

class AppCommands : public ::testing::Test {
protected:
    void launch(const std::vector<std::string>& slots = { "orvane_pulse", "orvane_harbour", "", "", "gone_station" })
    {
        fake.defaults.storeStrings("hotkeyChannels", slots);
        app = std::make_unique<App>(fake.platform);
        app->start();
    }
    AppCommandHandlers& handlers() { return fake.appCommands.handlers; }
    // Each playlist answers with no rewindable variant, and the player is made.
    void finishResolution()
    {
        for (std::size_t i = 0; i < fake.http.requests.size(); ++i) {
            if (!fake.http.requests[i].answered)
                fake.http.respond(i, "#EXTM3U\n");
        }
        fake.mainThread.drain();
    }
    std::optional<std::string> currentId() const
    {
        const auto& current = app->audioPlayer()->currentChannel();
        return current ? std::optional<std::string>(current->id) : std::nullopt;
    }
    bool playing() const { return app->audioPlayer()->isPlaying(); }
    // What a command that does nothing must leave as it was.
    struct Trace {
        std::size_t states, infos, requests;
        int menus;
        bool operator==(const Trace&) const = default;
    };
    Trace trace() const
    {
        return { fake.nowPlaying.states.size(), fake.nowPlaying.infos.size(), fake.http.requests.size(),
            fake.statusBar.lastItem->menuSets };
    }

    FakePlatform fake;
    std::unique_ptr<App> app;
};

TEST_F(AppCommands, InstalledOnceAtLaunchAndNotBefore)
{
    App constructed(fake.platform);
    EXPECT_EQ(fake.appCommands.installations, 0);
    launch();
    EXPECT_EQ(fake.appCommands.installations, 1);
    EXPECT_TRUE(handlers().pressSlot && handlers().play && handlers().toggle && handlers().skip);
}

TEST_F(AppCommands, ASlotIsPressedTheWayItsHotKeyIs)
{
    launch();
    // The press reaches the hot keys' own receiver, with the slot as the key reports it.
    const auto manager = app->menuManager()->hotkeyManager();
    auto pressKey = manager->onHotkeyPressed;
    std::vector<int> pressed;
    manager->onHotkeyPressed = [&](int slot) {
        pressed.push_back(slot);
        pressKey(slot);
    };

    EXPECT_EQ(handlers().pressSlot(0), Outcome::done);
    EXPECT_EQ(currentId(), "orvane_pulse");
    finishResolution();
    EXPECT_TRUE(playing());
    // Toggle included: the slot of the station that plays pauses it, and resumes it.
    EXPECT_EQ(handlers().pressSlot(0), Outcome::done);
    EXPECT_FALSE(playing());
    EXPECT_EQ(handlers().pressSlot(0), Outcome::done);
    EXPECT_TRUE(playing());
    EXPECT_EQ(handlers().pressSlot(1), Outcome::done);
    EXPECT_EQ(currentId(), "orvane_harbour");
    finishResolution();
    EXPECT_EQ(pressed, (std::vector<int> { 0, 0, 0, 1 }));

    struct Case {
        int64_t slot;
        Outcome outcome;
    };
    const Case refused[] = {
        { 2, Outcome::emptySlot },
        { 4, Outcome::emptySlot }, // empty; an id the catalogue lacks
        { -1, Outcome::unknownSlot },
        { 5, Outcome::unknownSlot },
        { 4294967295LL, Outcome::unknownSlot },
    };
    const Trace before = trace();
    for (const Case& c : refused) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(handlers().pressSlot(c.slot), c.outcome);
    }
    EXPECT_EQ(trace(), before);
    EXPECT_EQ(pressed.size(), 4u) << "a refused slot is never pressed";
    EXPECT_EQ(currentId(), "orvane_harbour");
    EXPECT_TRUE(playing());
}

TEST_F(AppCommands, PlayStartsOrResumesAStationButNeverPausesIt)
{
    launch();
    EXPECT_EQ(handlers().play("orvane_concert"), Outcome::done);
    EXPECT_EQ(currentId(), "orvane_concert");
    finishResolution();
    ASSERT_TRUE(playing());

    // Already playing: it goes on, not even restarted.
    Trace before = trace();
    EXPECT_EQ(handlers().play("orvane_concert"), Outcome::done);
    EXPECT_TRUE(playing());
    EXPECT_EQ(trace(), before);

    // Paused: resumed where it was, on the same player.
    app->audioPlayer()->pause();
    EXPECT_EQ(handlers().play("orvane_concert"), Outcome::done);
    EXPECT_TRUE(playing());
    EXPECT_EQ(fake.media.playersMade, 1);

    // Unknown ids change nothing.
    before = trace();
    for (const std::string id : { "", "Concert", "orvane_concert ", "../orvane_pulse", "no_such_station" }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(handlers().play(id), Outcome::unknownStation);
    }
    EXPECT_EQ(trace(), before);

    EXPECT_EQ(handlers().play("orvane_pulse"), Outcome::done);
    EXPECT_EQ(currentId(), "orvane_pulse");
}

TEST_F(AppCommands, ToggleAndSkipActOnTheCurrentStationOnly)
{
    launch();
    const Trace before = trace();
    EXPECT_EQ(handlers().toggle(), Outcome::noStation);
    EXPECT_EQ(handlers().skip(-15), Outcome::noStation);
    EXPECT_EQ(trace(), before);

    handlers().play("orvane_harbour");
    finishResolution();
    EXPECT_EQ(handlers().toggle(), Outcome::done);
    EXPECT_FALSE(playing());
    EXPECT_EQ(currentId(), "orvane_harbour");
    EXPECT_EQ(handlers().toggle(), Outcome::done);
    EXPECT_TRUE(playing());

    // The media keys' step, back and forward, within the stream's window; nothing else.
    auto* player = fake.media.newestPlayer();
    ASSERT_NE(player, nullptr);
    player->time = std::chrono::seconds(100);
    player->range = SeekableRange { std::chrono::seconds(0), std::chrono::seconds(200) };
    EXPECT_EQ(handlers().skip(-15), Outcome::done);
    EXPECT_EQ(handlers().skip(15), Outcome::done);
    for (const int seconds : { 0, 14, -16, 30, INT_MAX, INT_MIN }) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(handlers().skip(seconds), Outcome::invalidSkip);
    }
    ASSERT_EQ(player->seeks.size(), 2u);
    EXPECT_EQ(player->seeks[0], std::chrono::seconds(85));
    EXPECT_EQ(player->seeks[1], std::chrono::seconds(115));
}

TEST_F(AppCommands, HandlersOutlivingTheProgramDoNothing)
{
    launch();
    AppCommandHandlers kept = handlers();
    app.reset();
    EXPECT_NE(kept.pressSlot(0), Outcome::done);
    EXPECT_NE(kept.play("orvane_pulse"), Outcome::done);
    EXPECT_NE(kept.toggle(), Outcome::done);
    EXPECT_NE(kept.skip(15), Outcome::done);
}

} // namespace
} // namespace orvane
