/*
 * Tests how AudioPlayer answers the platform's remote commands, by invoking the handlers it
 * registered on a fake command centre. The inherited fixture supplies the player and fakes that
 * record requests, now-playing updates and seeks. A test first brings the player to a state (no
 * station, a pending request, or an installed player through playing()), then invokes commands and
 * compares results and counts.
 */
#include "AudioPlayerFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;
using Result = RemoteCommandResult;

class RemoteCommandsTest : public AudioPlayerTest {
protected:
    // An installed, playing station whose position is 200 s into a 100-400 s window.
    FakeMediaPlayer& playing()
    {
        // Starting the station already accounts for one request, one now-playing info and one
        // state change, so tests that call this count on from one.
        FakeMediaPlayer& installed = playAndInstall(a);
        // The position is far enough from both ends that a 15 second skip is not cut short.
        installed.range = SeekableRange { 100s, 400s };
        installed.time = 200s;
        return installed;
    }
};

TEST_F(RemoteCommandsTest, RegisteredOnceInOrder)
{
    // Comparing the whole log also rules out a second registration of the same command.
    EXPECT_EQ(remote.log,
        (std::vector<std::string> {
            "handler play",
            "handler pause",
            "handler togglePlayPause",
            "handler skipForward",
            "handler skipBackward",
            "handler nextTrack",
            "handler previousTrack",
        }));
}

TEST_F(RemoteCommandsTest, HandlersDoNotKeepThePlayerAlive)
{
    playing();
    const std::weak_ptr<AudioPlayer> weak = player;
    player.reset();
    // Expiry proves that the handlers hold no owning reference. The test must stop here otherwise,
    // as the commands below would reach a live player.
    ASSERT_TRUE(weak.expired());
    // Taken after the reset, so anything published while the player is torn down is not blamed on
    // the handlers.
    const std::size_t infos = nowPlaying.infos.size();
    const std::size_t states = nowPlaying.states.size();

    // Play alone reports failure once the player is gone; the other commands report done and do
    // nothing.
    EXPECT_EQ(remote.invoke(RemoteCommand::play), Result::failed);
    for (const RemoteCommand command :
        { RemoteCommand::pause, RemoteCommand::togglePlayPause, RemoteCommand::skipForward, RemoteCommand::skipBackward,
            RemoteCommand::nextTrack, RemoteCommand::previousTrack }) {
        EXPECT_EQ(remote.invoke(command), Result::done) << FakeRemoteCommands::name(command);
    }
    EXPECT_EQ(nowPlaying.infos.size(), infos);
    EXPECT_EQ(nowPlaying.states.size(), states);
    EXPECT_EQ(http.requests.size(), 1u);
}

TEST_F(RemoteCommandsTest, PlayWithoutAStationFails)
{
    EXPECT_EQ(remote.invoke(RemoteCommand::play), Result::failed);
    EXPECT_TRUE(nowPlaying.infos.empty());
    EXPECT_TRUE(nowPlaying.states.empty());
    EXPECT_EQ(stateChanges, 0);
    EXPECT_TRUE(http.requests.empty());
}

TEST_F(RemoteCommandsTest, PlayRestartsTheCurrentStation)
{
    FakeMediaPlayer& first = playing();
    // Play is not a resume: it pauses the old player, sends a second request and installs a new
    // player when that is answered.
    EXPECT_EQ(remote.invoke(RemoteCommand::play), Result::done);
    EXPECT_EQ(first.pauseCalls, 1);
    EXPECT_EQ(nowPlaying.infos.size(), 2u);
    EXPECT_EQ(stateChanges, 2);
    ASSERT_EQ(http.requests.size(), 2u);
    resolve(1, a.id);
    EXPECT_EQ(media.playersMade, 2);
    EXPECT_EQ(player->currentChannel()->id, a.id);
}

TEST_F(RemoteCommandsTest, PauseAlwaysSucceeds)
{
    EXPECT_EQ(remote.invoke(RemoteCommand::pause), Result::done);
    // The paused state is published even though no station was ever started.
    EXPECT_EQ(nowPlaying.states, std::vector { PlaybackState::paused });
    FakeMediaPlayer& installed = playing();
    EXPECT_EQ(remote.invoke(RemoteCommand::pause), Result::done);
    EXPECT_EQ(installed.pauseCalls, 1);
}

TEST_F(RemoteCommandsTest, ToggleBeforeAnyStationDoesNothing)
{
    EXPECT_EQ(remote.invoke(RemoteCommand::togglePlayPause), Result::done);
    EXPECT_TRUE(nowPlaying.states.empty());
    EXPECT_EQ(stateChanges, 0);
    EXPECT_TRUE(http.requests.empty());
}

TEST_F(RemoteCommandsTest, TogglePausesAndResumesAnInstalledPlayer)
{
    FakeMediaPlayer& installed = playing();
    EXPECT_EQ(remote.invoke(RemoteCommand::togglePlayPause), Result::done);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(nowPlaying.states.back(), PlaybackState::paused);
    EXPECT_EQ(remote.invoke(RemoteCommand::togglePlayPause), Result::done);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(nowPlaying.states.back(), PlaybackState::playing);
    // One call came from installing the player and one from resuming, so the same player is reused
    // without a new request.
    EXPECT_EQ(installed.playCalls, 2);
    EXPECT_EQ(http.requests.size(), 1u);
}

TEST_F(RemoteCommandsTest, ToggleBeforeTheFirstPlayerIsInstalledStartsAgain)
{
    player->play(a);
    // The first request is still unanswered, so there is nothing to pause and the toggle starts
    // the station over.
    EXPECT_EQ(remote.invoke(RemoteCommand::togglePlayPause), Result::done);
    ASSERT_EQ(http.requests.size(), 2u);
    EXPECT_EQ(nowPlaying.infos.size(), 2u);
    EXPECT_EQ(stateChanges, 2);
    resolve(0, a.id);
    resolve(1, a.id);
    // The earlier request is not dropped: its answer makes a player as well, so there are two.
    EXPECT_EQ(media.playersMade, 2);
}

TEST_F(RemoteCommandsTest, SkipCommandsMoveFifteenSecondsWithinTheStream)
{
    const std::vector<std::pair<RemoteCommand, std::chrono::nanoseconds>> cases = {
        { RemoteCommand::skipForward, 215s },
        { RemoteCommand::skipBackward, 185s },
        { RemoteCommand::nextTrack, 215s },
        { RemoteCommand::previousTrack, 185s },
    };
    FakeMediaPlayer& installed = playing();
    // The track commands act as skips. The fake's position stays at 200 s after a seek, so the
    // targets are 200 + 15 and 200 - 15 each time.
    for (const auto& [command, target] : cases) {
        installed.seeks.clear();
        EXPECT_EQ(remote.invoke(command), Result::done);
        ASSERT_EQ(installed.seeks.size(), 1u) << FakeRemoteCommands::name(command);
        EXPECT_EQ(installed.seeks[0], target) << FakeRemoteCommands::name(command);
    }
    // Never a change of station.
    EXPECT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(stateChanges, 1);
}

TEST_F(RemoteCommandsTest, SkipWithNothingToSeekStillSucceeds)
{
    // No station has been started, so there is no player to seek, yet the command still reports
    // done.
    EXPECT_EQ(remote.invoke(RemoteCommand::skipForward), Result::done);
    EXPECT_EQ(remote.invoke(RemoteCommand::previousTrack), Result::done);
}

} // namespace
} // namespace orvane::test
