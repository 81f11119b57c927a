/*
 * Checks AudioPlayer from choosing a station to the player that sounds, along with what it
 * publishes as now playing. Calling play makes the station current, publishes and sends a playlist
 * request; the answer only queues work, and the media player is made when mainThread.drain() runs
 * it. Tests therefore step through request, answer and drain by hand, and can place other calls in
 * between. Requests are answered by index in the order they were made.
 */
#include "audio_player_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orvane::test {
namespace {

// Compares by the media-time order and not field by field, so the expected time need not be
// written in the same units as the one the player passes to seek.
bool sameTime(const MediaTime& a, const MediaTime& b)
{
    return mediaTimeCompare(a, b) == 0;
}
// With 600 units to the second, whole seconds are exact: seconds(100) is 60000/600.
MediaTime seconds(double s)
{
    return mediaTimeMakeWithSeconds(s, 600);
}

// Follows one station through each stage and checks what is already visible at that point.
TEST_F(AudioPlayerTest, PlayMakesTheStationCurrentBeforeItsStreamIsResolved)
{
    std::optional<std::string> currentAtCallback;
    std::size_t infosAtCallback = 0;
    // The callback takes its readings at the moment it runs. Checking after play returns would not
    // show whether the station and its info were set before the callback or after it.
    player->onStateChange = [&] {
        currentAtCallback = player->currentChannel() ? std::optional(player->currentChannel()->id) : std::nullopt;
        infosAtCallback = nowPlaying.infos.size();
    };
    player->play(a);

    EXPECT_EQ(currentAtCallback, a.id);
    EXPECT_EQ(infosAtCallback, 1u);
    ASSERT_EQ(nowPlaying.infos.size(), 1u);
    EXPECT_TRUE(nowPlaying.infos[0].isLiveStream);
    EXPECT_EQ(nowPlaying.infos[0].title, "Orvane Pulse");
    EXPECT_EQ(nowPlaying.infos[0].artist, "Orvane Radio");
    EXPECT_EQ(nowPlaying.states, std::vector { PlaybackState::playing });
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].url, kBaseURL + "orvane_pulse.m3u8");
    // Nothing is installed until the fetch is answered and the main thread gets to it.
    EXPECT_EQ(media.playersMade, 0);
    // The published state and isPlaying differ during this phase: the state is playing as soon as
    // play is called, while isPlaying stays false until there is a player that runs.
    EXPECT_FALSE(player->isPlaying());

    http.respond(0, playlistFor(a.id));
    // The answer alone installs nothing; the work waits in the main-thread queue until the drain
    // below.
    EXPECT_EQ(media.playersMade, 0);
    EXPECT_EQ(mainThread.drain(), 1);
    ASSERT_EQ(media.livePlayers().size(), 1u);
    EXPECT_EQ(media.newestPlayer()->url, rewindURLFor(a.id));
    EXPECT_EQ(media.newestPlayer()->playCalls, 1);
    EXPECT_TRUE(player->isPlaying());
    // Installing publishes nothing and does not call back.
    EXPECT_EQ(nowPlaying.infos.size(), 1u);
    EXPECT_EQ(nowPlaying.states.size(), 1u);
}

// A failed request and a playlist without a marker line end alike: the station plays from the
// master playlist URL itself, without rewinding. The second request has index 1 because the first
// stays in the list.
TEST_F(AudioPlayerTest, FallsBackToTheMasterPlaylist)
{
    player->play(a);
    http.fail(0);
    mainThread.drain();
    ASSERT_NE(media.newestPlayer(), nullptr);
    EXPECT_EQ(media.newestPlayer()->url, kBaseURL + "orvane_pulse.m3u8");

    player->play(b);
    http.respond(1, "#EXTM3U\nhttps://plain.cdn.example/b.m3u8\n");
    mainThread.drain();
    EXPECT_EQ(media.newestPlayer()->url, kBaseURL + "orvane_spoken_fm.m3u8");
}

// A result is installed only if its station is still the current one when it arrives. Here the
// answer for the first station comes after the second was chosen, so it must neither make a player
// nor change the current station.
TEST_F(AudioPlayerTest, LateResultForAnotherStationIsDropped)
{
    player->play(a);
    player->play(b);
    resolve(0, a.id);
    EXPECT_EQ(media.playersMade, 0);
    EXPECT_EQ(player->currentChannel()->id, b.id);

    resolve(1, b.id);
    ASSERT_EQ(media.livePlayers().size(), 1u);
    EXPECT_EQ(media.newestPlayer()->url, rewindURLFor(b.id));
}

// The check goes by station and not by request. Requests 0 and 2 are both for the first station,
// which is current again when they are answered, so both install; request 1 is for the other
// station and is dropped.
TEST_F(AudioPlayerTest, EveryTaskOfTheCurrentStationInstallsItsPlayer)
{
    // A, then B, then A again before the first A is resolved: both A results are installed.
    player->play(a);
    player->play(b);
    player->play(a);
    http.respond(0, "#EXTM3U\nhttps://a.rewind.cdn.example/first.m3u8\n");
    mainThread.drain();
    resolve(1, b.id);
    http.respond(2, "#EXTM3U\nhttps://a.rewind.cdn.example/second.m3u8\n");
    mainThread.drain();

    EXPECT_EQ(media.playersMade, 2);
    ASSERT_EQ(media.livePlayers().size(), 1u);
    EXPECT_EQ(media.newestPlayer()->url, "https://a.rewind.cdn.example/second.m3u8");
    // The first was dropped while playing, without a pause of its own.
    ASSERT_EQ(media.droppedPlayers().size(), 1u);
    EXPECT_EQ(media.droppedPlayers()[0].url, "https://a.rewind.cdn.example/first.m3u8");
    // Replacing a player does not pause it first. Pauses come from play and pause, and no player
    // existed yet when play was called here.
    EXPECT_EQ(media.droppedPlayers()[0].pauseCalls, 0);
}

// Choosing the current station again is not ignored. The old player is paused at once, info is
// published again and a new request goes out, so there is silence until the second answer is
// installed.
TEST_F(AudioPlayerTest, PlayingTheCurrentStationAgainRestartsIt)
{
    FakeMediaPlayer& first = playAndInstall(a);
    player->play(a);

    EXPECT_EQ(first.pauseCalls, 1);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(nowPlaying.infos.size(), 2u);
    EXPECT_EQ(stateChanges, 2);
    ASSERT_EQ(http.requests.size(), 2u);
    EXPECT_EQ(http.requests[1].url, kBaseURL + "orvane_pulse.m3u8");

    resolve(1, a.id);
    EXPECT_EQ(media.playersMade, 2);
    ASSERT_EQ(media.droppedPlayers().size(), 1u);
    // Still one pause, the one made by play. The test reads the dropped record here because the
    // reference named first belonged to the player that has just been replaced.
    EXPECT_EQ(media.droppedPlayers()[0].pauseCalls, 1);
    EXPECT_TRUE(player->isPlaying());
}

// Until the new station is installed, the previous player remains in place, paused, and pause and
// resume act on it. Resuming in that gap makes the old station sound although the new one is
// already current.
TEST_F(AudioPlayerTest, PauseAndResumeWhileTheNextStationResolvesActOnTheOldPlayer)
{
    FakeMediaPlayer& old = playAndInstall(a);
    player->play(b);
    EXPECT_EQ(old.pauseCalls, 1);
    player->resume();
    // One call from installing, one from resume.
    EXPECT_EQ(old.playCalls, 2);
    EXPECT_TRUE(player->isPlaying());
    player->pause();
    EXPECT_EQ(old.pauseCalls, 2);
    EXPECT_FALSE(player->isPlaying());
}

// Four operations give four states and four callbacks. Installing the player adds neither, though
// it does account for the first of the two playCalls.
TEST_F(AudioPlayerTest, PublishedStatesFollowTheOperations)
{
    playAndInstall(a);
    player->pause();
    player->resume();
    player->pause();
    EXPECT_EQ(nowPlaying.states,
        (std::vector { PlaybackState::playing, PlaybackState::paused, PlaybackState::playing, PlaybackState::paused }));
    EXPECT_EQ(stateChanges, 4);
    EXPECT_EQ(media.newestPlayer()->pauseCalls, 2);
    EXPECT_EQ(media.newestPlayer()->playCalls, 2);
}

// Both calls publish their state and call back even with nothing to act on, so the published state
// can say playing while isPlaying is false. No info is published, because no station has been
// chosen.
TEST_F(AudioPlayerTest, PauseAndResumeWithoutAPlayerStillPublishAndCallBack)
{
    player->resume();
    EXPECT_EQ(nowPlaying.states, std::vector { PlaybackState::playing });
    EXPECT_EQ(stateChanges, 1);
    player->pause();
    EXPECT_EQ(nowPlaying.states, (std::vector { PlaybackState::playing, PlaybackState::paused }));
    EXPECT_EQ(stateChanges, 2);
    EXPECT_TRUE(nowPlaying.infos.empty());
    EXPECT_EQ(media.playersMade, 0);
    EXPECT_FALSE(player->isPlaying());
}

// The pending resolution owns a reference to the player object. Dropping the last outside
// reference during a fetch therefore does not cancel it: the work completes, and the object goes
// only when the task does.
TEST_F(AudioPlayerTest, RunningTaskKeepsThePlayerAlive)
{
    player->play(a);
    const std::weak_ptr<AudioPlayer> weak = player;
    player.reset();
    EXPECT_FALSE(weak.expired());
    resolve(0, a.id);
    EXPECT_TRUE(weak.expired());
    // It was installed on the still-living object before that went, and went with it.
    EXPECT_EQ(media.playersMade, 1);
    EXPECT_TRUE(media.livePlayers().empty());
}

// Even with no request to wait for, the result passes through the main-thread queue, hence the one
// drained item. The master playlist fallback needs the same URL, so there is nothing to play, but
// the station stays current.
TEST_F(AudioPlayerTest, ABaseThatMakesNoURLPlaysNothing)
{
    player = makePlayer("not a url/");
    player->play(a);
    EXPECT_EQ(mainThread.drain(), 1);
    EXPECT_EQ(media.playersMade, 0);
    EXPECT_EQ(player->currentChannel()->id, a.id);
}

// A programme name alone is not enough: without a current station neither info nor state goes out.
TEST_F(AudioPlayerTest, UpdateNowPlayingNeedsAStation)
{
    AudioPlayerTestAccess::updateNowPlaying(*player, "News");
    EXPECT_TRUE(nowPlaying.infos.empty());
    EXPECT_TRUE(nowPlaying.states.empty());
}

// With a programme name, that name is the title and the station moves to the artist field. An
// empty name counts as no name, so entries 2 and 3 are the same as what play publishes, with the
// station as title.
TEST_F(AudioPlayerTest, UpdateNowPlayingWithAProgrammeName)
{
    player->play(b);
    AudioPlayerTestAccess::updateNowPlaying(*player, "The Morning Show");
    AudioPlayerTestAccess::updateNowPlaying(*player, "");
    AudioPlayerTestAccess::updateNowPlaying(*player, std::nullopt);
    ASSERT_EQ(nowPlaying.infos.size(), 4u);
    EXPECT_EQ(nowPlaying.infos[1].title, "The Morning Show");
    EXPECT_EQ(nowPlaying.infos[1].artist, "Orvane Spoken FM");
    for (const std::size_t i : { 2u, 3u }) {
        EXPECT_TRUE(nowPlaying.infos[i].isLiveStream);
        EXPECT_EQ(nowPlaying.infos[i].title, "Orvane Spoken FM") << i;
        EXPECT_EQ(nowPlaying.infos[i].artist, "Orvane Radio") << i;
    }
    // One state from play and one from each of the three updates: an update publishes the state
    // again along with the info.
    EXPECT_EQ(nowPlaying.states, std::vector<PlaybackState>(4, PlaybackState::playing));
}

// One skip: the seekable ranges and position to start from, the step in seconds and the target of
// the resulting seek.
struct SkipCase {
    const char* name;
    std::vector<MediaTimeRange> ranges;
    MediaTime position;
    double by;
    std::optional<MediaTime> expected; // none: no seek
};

// The target is the position plus the step, held within the last seekable range. From 110 s a step
// of -15 gives 95 s, which is before the start and becomes 100 s; from 390 s a step of 15 gives
// 405 s and becomes 400 s. Earlier ranges are ignored even if the target lies closer to them: 120
// - 90 = 30 s falls inside the first range, yet the seek goes to 100 s.
TEST_F(AudioPlayerTest, SkipStaysWithinTheLastSeekableRange)
{
    const MediaTimeRange window { seconds(100), seconds(300) }; // 100 s to 400 s
    const MediaTimeRange early { seconds(0), seconds(50) };
    // The platform reports nanoseconds; the step is made at 1/600 s.
    const MediaTimeRange nsWindow { mediaTimeMake(100'000'000'000, 1'000'000'000),
        mediaTimeMake(300'000'000'000, 1'000'000'000) };
    const std::vector<SkipCase> cases = {
        { "back inside", { window }, seconds(200), -15, seconds(185) },
        { "forward inside", { window }, seconds(200), 15, seconds(215) },
        { "back past the start lands on it", { window }, seconds(110), -15, seconds(100) },
        { "forward past the end lands on it", { window }, seconds(390), 15, seconds(400) },
        { "exactly the start stays", { window }, seconds(115), -15, seconds(100) },
        { "exactly the end stays", { window }, seconds(385), 15, seconds(400) },
        { "only the last range counts", { early, window }, seconds(120), -90, seconds(100) },
        // A demuxer may play past the end of the range it reports: a skip forward never moves back.
        { "forward from past the end stays", { window }, seconds(402), 15, std::nullopt },
        { "back from before the start goes to the start", { window }, seconds(95), -15, seconds(100) },
        { "nanosecond axis, exact sum", { nsWindow }, mediaTimeMake(123'456'789'012, 1'000'000'000), -15,
            mediaTimeMake(108'456'789'012, 1'000'000'000) },
        { "nanosecond axis, clamped", { nsWindow }, mediaTimeMake(399'999'999'999, 1'000'000'000), 15,
            mediaTimeMake(400'000'000'000, 1'000'000'000) },
        { "no ranges", {}, seconds(200), -15, std::nullopt },
        // The media-time order puts an unknown position above every bound: it goes to the end.
        { "unknown position", { window }, kMediaTimeInvalid, -15, seconds(400) },
        { "range of unknown start", { MediaTimeRange { kMediaTimeInvalid, seconds(300) } }, seconds(200), -15,
            std::nullopt },
    };
    FakeMediaPlayer& installed = playAndInstall(a);
    for (const SkipCase& c : cases) {
        // All cases use the same installed player, so the seeks of the previous case are removed
        // before the next one.
        installed.seeks.clear();
        installed.item()->ranges = c.ranges;
        installed.time = c.position;
        player->skip(c.by);
        if (!c.expected) {
            EXPECT_TRUE(installed.seeks.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(installed.seeks.size(), 1u) << c.name;
        const Seek& seek = installed.seeks[0];
        EXPECT_TRUE(sameTime(seek.time, *c.expected)) << c.name << ": " << seek.time.seconds();
        // Zero tolerance on both sides asks for the exact position instead of a nearby one. The
        // separate isNumeric check requires a real zero and not merely a time that compares equal
        // to it.
        EXPECT_TRUE(seek.toleranceBefore.isNumeric() && sameTime(seek.toleranceBefore, kMediaTimeZero)) << c.name;
        EXPECT_TRUE(seek.toleranceAfter.isNumeric() && sameTime(seek.toleranceAfter, kMediaTimeZero)) << c.name;
    }
    // Skipping publishes nothing and does not call back.
    EXPECT_EQ(nowPlaying.infos.size(), 1u);
    EXPECT_EQ(nowPlaying.states.size(), 1u);
    EXPECT_EQ(stateChanges, 1);
}

// The ranges belong to the item, so a player that has lost its item offers nothing to stay within.
// The position is set to 200 s to show that a known position does not lead to a seek by itself.
TEST_F(AudioPlayerTest, SkipWithoutPlayerOrItemDoesNothing)
{
    player->skip(15); // no player at all
    FakeMediaPlayer& installed = playAndInstall(a);
    installed.time = seconds(200);
    installed.removeItem();
    player->skip(-15);
    EXPECT_TRUE(installed.seeks.empty());
}

} // namespace
} // namespace orvane::test
