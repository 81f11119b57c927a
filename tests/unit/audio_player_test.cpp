/*
 * Walks an AudioPlayer by hand from play() to a running media player. A call to play() sets the
 * station, publishes it and starts a playlist fetch; answering the fetch queues a task, and
 * draining the main thread lets that task install the player. Since the test makes each step
 * happen, it can look between them or answer fetches late and out of turn. What the player did is
 * read from the fakes' records and the fixture's count of state changes.
 */
#include "AudioPlayerFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST_F(AudioPlayerTest, PlayMakesTheStationCurrentBeforeItsStreamIsResolved)
{
    std::optional<std::string> currentAtCallback;
    std::size_t infosAtCallback = 0;
    // Replaces the fixture's counting callback, and records what a listener sees from inside
    // play(): the station is already current and its info already published.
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
    EXPECT_FALSE(player->isPlaying());

    http.respond(0, playlistFor(a.id));
    // The answer alone installs nothing; the work waits for the main thread.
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

// Two ways to end up without a rewindable variant: the fetch fails, or the playlist has no URL
// with the marker in it, as plain.cdn.example lacks rewind.cdn.example. Both times the player gets
// the same URL that was fetched.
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

TEST_F(AudioPlayerTest, LateResultForAnotherStationIsDropped)
{
    player->play(a);
    player->play(b);
    // Fetch 0 belongs to the first station, but the second is current by the time its task runs,
    // so no player is made. The task compares stations and not the order of requests, as the next
    // test shows.
    resolve(0, a.id);
    EXPECT_EQ(media.playersMade, 0);
    EXPECT_EQ(player->currentChannel()->id, b.id);

    resolve(1, b.id);
    ASSERT_EQ(media.livePlayers().size(), 1u);
    EXPECT_EQ(media.newestPlayer()->url, rewindURLFor(b.id));
}

TEST_F(AudioPlayerTest, EveryTaskOfTheCurrentStationInstallsItsPlayer)
{
    // A, then B, then A again before the first A is resolved: both A results are installed.
    player->play(a);
    player->play(b);
    player->play(a);
    // Written out instead of using resolve(), which would give both answers for this station the
    // same URL and hide which one was installed.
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
    // No player existed yet when play() was last called, so there was none to pause, and
    // installing a successor does not pause the one it replaces.
    EXPECT_EQ(media.droppedPlayers()[0].pauseCalls, 0);
}

TEST_F(AudioPlayerTest, PlayingTheCurrentStationAgainRestartsIt)
{
    // This reference is good only until the second player is installed; after that the test reads
    // the record of dropped players instead.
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
    EXPECT_EQ(media.droppedPlayers()[0].pauseCalls, 1);
    EXPECT_TRUE(player->isPlaying());
}

TEST_F(AudioPlayerTest, PauseAndResumeWhileTheNextStationResolvesActOnTheOldPlayer)
{
    FakeMediaPlayer& old = playAndInstall(a);
    player->play(b);
    EXPECT_EQ(old.pauseCalls, 1);
    player->resume();
    // One call came from installing the player and one from resume(). The old station's player
    // stays in charge until the new one is installed, although the new station is already current.
    EXPECT_EQ(old.playCalls, 2);
    EXPECT_TRUE(player->isPlaying());
    player->pause();
    EXPECT_EQ(old.pauseCalls, 2);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(AudioPlayerTest, PublishedStatesFollowTheOperations)
{
    playAndInstall(a);
    player->pause();
    player->resume();
    player->pause();
    EXPECT_EQ(nowPlaying.states,
        (std::vector { PlaybackState::playing, PlaybackState::paused, PlaybackState::playing, PlaybackState::paused }));
    // One callback each for play, pause, resume and pause; the install in between adds neither a
    // state nor a callback.
    EXPECT_EQ(stateChanges, 4);
    EXPECT_EQ(media.newestPlayer()->pauseCalls, 2);
    EXPECT_EQ(media.newestPlayer()->playCalls, 2);
}

// The published state follows the request, not the sound: resume() reports playing with no player
// to start. No info goes out, since there is no station to describe.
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

TEST_F(AudioPlayerTest, RunningTaskKeepsThePlayerAlive)
{
    player->play(a);
    const std::weak_ptr<AudioPlayer> weak = player;
    player.reset();
    EXPECT_FALSE(weak.expired());
    // The queued task holds the last reference. Once it has run and is released, the player object
    // goes, and the media player with it.
    resolve(0, a.id);
    EXPECT_TRUE(weak.expired());
    // It was installed on the still-living object before that went, and went with it.
    EXPECT_EQ(media.playersMade, 1);
    EXPECT_TRUE(media.livePlayers().empty());
}

TEST_F(AudioPlayerTest, ABaseThatMakesNoURLPlaysNothing)
{
    player = makePlayer("not a url/");
    player->play(a);
    // A task still runs, but it finds no usable URL and installs nothing. The station stays
    // current all the same.
    EXPECT_EQ(mainThread.drain(), 1);
    EXPECT_EQ(media.playersMade, 0);
    EXPECT_EQ(player->currentChannel()->id, a.id);
}

TEST_F(AudioPlayerTest, UpdateNowPlayingNeedsAStation)
{
    AudioPlayerTestAccess::updateNowPlaying(*player, "News");
    EXPECT_TRUE(nowPlaying.infos.empty());
    EXPECT_TRUE(nowPlaying.states.empty());
}

// A programme name becomes the title and moves the station name to the artist line. An empty name
// counts as none, so entries 2 and 3 match what play() published as entry 0. Each update also
// publishes a playing state, hence four.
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
    EXPECT_EQ(nowPlaying.states, std::vector<PlaybackState>(4, PlaybackState::playing));
}

// An empty range or position stands for a player that does not know it.
struct SkipCase {
    const char* name;
    std::optional<SeekableRange> range;
    std::optional<nanoseconds> position;
    nanoseconds by;
    std::optional<nanoseconds> expected; // none: no seek
};

// The target is position plus step, held within the range. From 110 s, a step of -15 s gives 95 s
// and lands on 100 s. From 402 s, a step of 15 s gives 417 s, held to 400 s; that lies behind the
// position, so no seek is made. The reverse case does seek: from 95 s, a step back gives 80 s and
// lands on 100 s, ahead of where it was.
TEST_F(AudioPlayerTest, SkipStaysWithinTheSeekableRange)
{
    const SeekableRange window { 100s, 400s };
    const std::vector<SkipCase> cases = {
        { "back inside", window, 200s, -15s, 185s },
        { "forward inside", window, 200s, 15s, 215s },
        { "back past the start lands on it", window, 110s, -15s, 100s },
        { "forward past the end lands on it", window, 390s, 15s, 400s },
        { "exactly the start stays", window, 115s, -15s, 100s },
        { "exactly the end stays", window, 385s, 15s, 400s },
        { "a long step back lands on the start", window, 120s, -90s, 100s },
        // A demuxer may play past the end of the range it reports: a skip forward never moves back.
        { "forward from past the end stays", window, 402s, 15s, std::nullopt },
        { "back from before the start goes to the start", window, 95s, -15s, 100s },
        // GStreamer reports nanoseconds; the step is added exactly.
        { "nanosecond axis, exact sum", window, 123'456'789'012ns, -15s, 108'456'789'012ns },
        { "nanosecond axis, clamped", window, 399'999'999'999ns, 15s, 400s },
        { "no range", std::nullopt, 200s, -15s, std::nullopt },
        // Nothing to measure the step from: a skip back must not jump to the live end.
        { "unknown position", window, std::nullopt, -15s, std::nullopt },
        { "unknown position, forward", window, std::nullopt, 15s, std::nullopt },
        { "range that ends before it starts", SeekableRange { 300s, 200s }, 250s, -15s, std::nullopt },
    };
    FakeMediaPlayer& installed = playAndInstall(a);
    for (const SkipCase& c : cases) {
        // One player serves all cases, so the seeks of the case before are cleared first.
        installed.seeks.clear();
        installed.range = c.range;
        installed.time = c.position;
        player->skip(c.by);
        if (!c.expected) {
            EXPECT_TRUE(installed.seeks.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(installed.seeks.size(), 1u) << c.name;
        EXPECT_EQ(installed.seeks[0], *c.expected) << c.name << ": " << installed.seeks[0].count() << " ns";
    }
    // Skipping publishes nothing and does not call back.
    EXPECT_EQ(nowPlaying.infos.size(), 1u);
    EXPECT_EQ(nowPlaying.states.size(), 1u);
    EXPECT_EQ(stateChanges, 1);
}

TEST_F(AudioPlayerTest, SkipWithoutPlayerOrStreamDoesNothing)
{
    // Nothing is recorded to check here; the call only has to return.
    player->skip(15s); // no player at all
    // A player whose stream never loaded (a URL it cannot open) knows neither position nor range.
    FakeMediaPlayer& installed = playAndInstall(a);
    player->skip(-15s);
    EXPECT_TRUE(installed.seeks.empty());
}

} // namespace
} // namespace orvane::test
