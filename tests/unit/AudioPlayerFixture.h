#pragma once
// An audio player wired to fakes, with helpers to answer its playlist fetches.
#include "fakes/FakeHttpClient.h"
#include "fakes/FakeMainThread.h"
#include "fakes/FakeMediaEngine.h"
#include "fakes/FakeNowPlaying.h"
#include "fakes/FakeRemoteCommands.h"
#include "playback/AudioPlayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orvane {

// Reaches the one private operation the public API cannot drive with all its inputs.
struct AudioPlayerTestAccess {
    static void updateNowPlaying(AudioPlayer& player, std::optional<std::string> programName)
    {
        player.updateNowPlaying(std::move(programName));
    }
};

namespace test {

inline const std::string kBaseURL = "https://streams.example.test/live/";
inline const std::string kMarker = "rewind.cdn.example";

inline OrvaneChannel station(const std::string& id, const std::string& name)
{
    return OrvaneChannel { id, name, "00aa11", OrvaneChannel::ChannelCategory::national };
}

// A master playlist whose rewindable variant is served from the marker's host.
inline std::string playlistFor(const std::string& id)
{
    return "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=96000\nhttps://a." + kMarker + "/" + id + ".norewind.m3u8\n";
}
inline std::string rewindURLFor(const std::string& id)
{
    return "https://a." + kMarker + "/" + id + ".m3u8";
}

class AudioPlayerTest : public ::testing::Test {
protected:
    std::shared_ptr<AudioPlayer> makePlayer(std::string baseURL = kBaseURL)
    {
        auto made = AudioPlayer::create(
            AudioPlayer::Services { media, nowPlaying, remote, http, mainThread, StreamSettings { baseURL, kMarker } });
        made->onStateChange = [this] { ++stateChanges; };
        return made;
    }

    // Answers fetch `index` with the rewindable playlist of `id` and runs the main thread.
    void resolve(std::size_t index, const std::string& id)
    {
        http.respond(index, playlistFor(id));
        mainThread.drain();
    }

    // Plays `channel` and installs its resolved player.
    FakeMediaPlayer& playAndInstall(const OrvaneChannel& channel)
    {
        player->play(channel);
        resolve(http.requests.size() - 1, channel.id);
        return *media.newestPlayer();
    }

    FakeMediaEngine media;
    FakeNowPlaying nowPlaying;
    FakeRemoteCommands remote;
    FakeHttpClient http;
    FakeMainThread mainThread;
    int stateChanges = 0;
    std::shared_ptr<AudioPlayer> player = makePlayer();

    const OrvaneChannel a = station("orvane_pulse", "Orvane Pulse");
    const OrvaneChannel b = station("orvane_spoken_fm", "Orvane Spoken FM");
};

} // namespace test
} // namespace orvane
