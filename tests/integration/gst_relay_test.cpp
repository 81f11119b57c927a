// The loopback relay with the engine on both paths against the demo broadcaster: a skip back into
// audio heard plays from memory, with no request upstream, also on a slow link; the cache keeps to
// its cap; a station switch drops it, and nothing of the station before is served again.
#include "RenderedAudio.h"
#include "gst/EnginePath.h"
#include "gst/GstMediaEngine.h"
#include "http/relay/LoopbackRelay.h"
#include "support/DemoBroadcaster.h"
#include "support/Files.h"
#include "support/LoopbackHttp.h"
#include "support/StderrCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace orvane;
using namespace orvane::testing;

int portOf(const std::string& url)
{
    const size_t colon = url.rfind(':', url.find('/', 7));
    return std::stoi(url.substr(colon + 1));
}

std::string pathOf(const std::string& url)
{
    return url.substr(url.find('/', 7));
}

// The relay's path of the first segment in the playlist it serves at `url`.
std::string firstSegmentPath(const std::string& url)
{
    const std::string answer = loopbackGet(portOf(url), pathOf(url));
    const size_t extinf = answer.find("#EXTINF:");
    if (extinf == std::string::npos)
        return {};
    const size_t line = answer.find('\n', extinf) + 1;
    return pathOf(answer.substr(line, answer.find('\n', line) - line));
}

class GstRelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        broadcaster_ = std::make_unique<DemoBroadcaster>(dir_.path());
        ASSERT_GT(broadcaster_->port(), 0) << "the broadcaster did not start:\n" << broadcaster_->output();
        engine_ = std::make_unique<os::GstMediaEngine>(kTestSink);
        engine_->warmUp();
        watchFakesinks();
    }

    void TearDown() override
    {
        engine_.reset();
        broadcaster_.reset();
    }

    std::unique_ptr<MediaPlayer> play(os::LoopbackRelay& relay, const std::string& id)
    {
        auto player = engine_->open(relay.route(broadcaster_->dvrURL(id)));
        player->play();
        return player;
    }

    // The newest segment of `id` asked for upstream, and how many requests came so far.
    std::pair<int64_t, size_t> newestSegment(const std::string& id) const
    {
        int64_t newest = -1;
        const auto requests = broadcaster_->requests();
        for (const nlohmann::json& r : requests) {
            if (textField(r, "kind") == "segment" && textField(r, "path").find(id) != std::string::npos)
                newest = std::max(newest, static_cast<int64_t>(numberField(r, "seq")));
        }
        return { newest, requests.size() };
    }

    // Segments of `id` at or before `seq` asked for upstream after the first `from` requests.
    std::vector<int64_t> segmentsAskedAgain(const std::string& id, int64_t seq, size_t from) const
    {
        std::vector<int64_t> again;
        const auto requests = broadcaster_->requests();
        for (size_t i = from; i < requests.size(); ++i) {
            const nlohmann::json& r = requests[i];
            const auto n = static_cast<int64_t>(numberField(r, "seq"));
            if (textField(r, "kind") == "segment" && textField(r, "path").find(id) != std::string::npos && n <= seq)
                again.push_back(n);
        }
        return again;
    }

    // Skips 15 s back and waits for the audio of the new place: how long that took, or none.
    std::optional<double> skipBack15(MediaPlayer& player)
    {
        const std::optional<std::chrono::nanoseconds> now = player.position();
        if (!now)
            return std::nullopt;
        const auto lastBefore = lastRendered();
        const size_t renderedBefore = renderedCount();
        const auto asked = Clock::now();
        // Clamped into the window as the program's skip is: hlsdemux2 (1.26) reports a window that
        // ends some seconds before what plays, and refuses a seek past its end.
        std::chrono::nanoseconds target = *now - std::chrono::seconds(15);
        if (const auto range = player.seekableRange())
            target = std::clamp(target, range->start, range->end);
        player.seek(target);
        const auto landed = firstInNewSegment(renderedBefore, lastBefore);
        if (!landed)
            return std::nullopt;
        EXPECT_NEAR(static_cast<double>(landed->streamTime) / kSecond, std::chrono::duration<double>(target).count(), 0.1);
        return std::chrono::duration<double>(landed->at - asked).count();
    }

    TemporaryDir dir_;
    std::unique_ptr<DemoBroadcaster> broadcaster_;
    std::unique_ptr<os::GstMediaEngine> engine_;
};

TEST_F(GstRelayTest, SkipBackIntoAudioHeardPlaysFromMemoryOnASlowLink)
{
    os::LoopbackRelay relay;
    auto player = play(relay, "orvane_concert");
    ASSERT_TRUE(waitForAudio(0));
    // More than 15 s heard, so the skip lands in audio that came through the relay.
    spin(17'000);
    ASSERT_TRUE(broadcaster_->control("mode=throttle&rate=50000"));
    const auto [newest, requestsBefore] = newestSegment("orvane_concert");
    ASSERT_GE(newest, 0);
    const uint64_t servedBefore = relay.counts().servedFromCache;

    const auto took = skipBack15(*player);
    ASSERT_TRUE(took) << "no audio after the skip back";
    ASSERT_TRUE(waitForAudio(renderedCount()));
    std::printf("skip back 15 s on a 50,000 B/s link through the relay: audio after %.0f ms\n", *took * 1000);
    EXPECT_GT(relay.counts().servedFromCache, servedBefore);
    const auto again = segmentsAskedAgain("orvane_concert", newest, requestsBefore);
    EXPECT_TRUE(again.empty()) << again.size() << " segments heard already were fetched again, the first "
                               << again.front();
    ASSERT_TRUE(broadcaster_->control("mode=normal"));
}

// With the server refusing connections, a skip back into audio heard plays from memory, and on
// through what was kept, while the relay keeps trying the server with each reload of the playlist.
TEST_F(GstRelayTest, ASkipBackIntoAudioHeardPlaysOnWhileTheServerRefusesConnections)
{
    const auto [major, minor] = gstreamerVersion();
    // Up to 1.26 the program plays through playbin. There, hlsdemux2 corrupts its heap while the
    // server refuses connections (1.22), or plays 1.7 s after the skip and then stops without
    // reloading its playlist (1.26): an outage on playbin3 is for the version the program takes
    // it on.
    const bool programTakesPlaybin3 = major > 1 || minor >= 27;
    if (engine_->path().isPlaybin3()
        && (os::hlsdemux2CorruptsHeapOnRefusedConnections(major, minor) || !programTakesPlaybin3))
        GTEST_SKIP() << "GStreamer " << major << "." << minor
                     << "'s hlsdemux2 does not play on through a refused-connections outage behind the relay; "
                        "the program plays through playbin there";
    os::LoopbackRelay relay;
    auto player = play(relay, "orvane_concert");
    ASSERT_TRUE(waitForAudio(0));
    spin(17'000);
    StderrCapture errors;
    // The control endpoint closes too: the broadcaster listens again by itself after 12 s.
    ASSERT_TRUE(broadcaster_->control("mode=refuse&seconds=12"));
    const auto refusedAt = Clock::now();
    const size_t before = renderedCount();
    const auto took = skipBack15(*player);
    ASSERT_TRUE(took) << "no audio after the skip back in the outage";
    std::printf("skip back 15 s with the server refusing connections: audio after %.0f ms\n", *took * 1000);
    // It plays on from memory while the server is away: 8 s of audio in the 8 s that follow.
    const auto landedAt = Clock::now();
    spin(8'000);
    int64_t played = 0;
    for (const Rendered& r : renderedSince(before))
        played += r.at >= landedAt ? r.duration : 0;
    const double outageLeft = 12.0 - std::chrono::duration<double>(landedAt - refusedAt).count();
    // The older hlsdemux reloads the playlist as it goes, and the relay stands in for it;
    // hlsdemux2 reads ahead through what was kept first.
    std::printf("then %.1f s of audio in the next 8 s (the server away for %.1f s more), %llu playlists stood in\n",
        static_cast<double>(played) / kSecond, outageLeft,
        static_cast<unsigned long long>(relay.counts().heldThroughOutage));
    EXPECT_GT(static_cast<double>(played) / kSecond, 7.0) << errors.text();
    // And the station goes on once the server is back.
    spin(static_cast<int>(std::max(0.0, outageLeft) * 1000));
    ASSERT_TRUE(waitForAudio(renderedCount(), 40s)) << errors.text();
}

TEST_F(GstRelayTest, TheCacheKeepsToItsCapAndASegmentOverItStillPlays)
{
    // A segment's size on this broadcaster.
    const std::string playlist = broadcaster_->get("/dvr/orvane_pulse/main.m3u8");
    const size_t tsLine = playlist.rfind(".ts");
    ASSERT_NE(tsLine, std::string::npos) << playlist;
    const size_t lineStart = playlist.rfind('\n', tsLine) + 1;
    const std::string segment = broadcaster_->get("/dvr/orvane_pulse/" + playlist.substr(lineStart, tsLine + 3 - lineStart));
    const size_t segmentBytes = segment.size() - segment.find("\r\n\r\n") - 4;
    ASSERT_GT(segmentBytes, 1000u);

    // Room for two and a half segments: never more than that is kept.
    os::LoopbackRelay small({ segmentBytes * 5 / 2, std::chrono::seconds(180) });
    auto player = play(small, "orvane_pulse");
    ASSERT_TRUE(waitForAudio(0));
    spin(8'000);
    const auto counts = small.counts();
    EXPECT_GT(counts.cachedSegments, 0u);
    EXPECT_LE(counts.peakCachedBytes, segmentBytes * 5 / 2);
    EXPECT_LE(counts.cachedSegments, 2u);
    player.reset();
    engine_->waitForDroppedPipelines();

    // Smaller than one segment: nothing is kept, everything plays through, a skip back goes upstream.
    os::LoopbackRelay tiny({ segmentBytes / 2, std::chrono::seconds(180) });
    const size_t before = renderedCount();
    player = play(tiny, "orvane_harbour");
    ASSERT_TRUE(waitForAudio(before)) << "a segment larger than the cache did not play";
    spin(3'000);
    const auto [newest, requestsBefore] = newestSegment("orvane_harbour");
    ASSERT_TRUE(skipBack15(*player)) << "no audio after the skip back";
    ASSERT_TRUE(waitForAudio(renderedCount()));
    EXPECT_EQ(tiny.counts().peakCachedBytes, 0u);
    EXPECT_EQ(tiny.counts().servedFromCache, 0u);
    EXPECT_FALSE(segmentsAskedAgain("orvane_harbour", newest, requestsBefore).empty())
        << "the skip back fetched nothing upstream";
}

TEST_F(GstRelayTest, AStationSwitchDropsTheCacheAndServesNothingOfTheStationBefore)
{
    os::LoopbackRelay relay;
    const std::string firstURL = relay.route(broadcaster_->dvrURL("orvane_pulse"));
    auto player = engine_->open(firstURL);
    player->play();
    ASSERT_TRUE(waitForAudio(0));
    spin(4'000);
    ASSERT_GT(relay.counts().cachedSegments, 0u);
    const std::string oldSegment = firstSegmentPath(firstURL);
    ASSERT_FALSE(oldSegment.empty());
    ASSERT_NE(loopbackGet(portOf(firstURL), oldSegment).find(" 200 "), std::string::npos);

    // The switch: what the player asks for next is the other station.
    const std::string secondURL = relay.route(broadcaster_->dvrURL("orvane_harbour"));
    EXPECT_EQ(relay.counts().cachedBytes, 0u);
    player = engine_->open(secondURL);
    player->play();
    const size_t before = renderedCount();
    ASSERT_TRUE(waitForAudio(before));
    for (const std::string& path : { oldSegment, pathOf(firstURL) })
        EXPECT_NE(loopbackGet(portOf(firstURL), path).find(" 404 "), std::string::npos) << path;
    // Everything the second station's playlist names is its own.
    const std::string playlist = loopbackGet(portOf(secondURL), pathOf(secondURL));
    EXPECT_EQ(playlist.find("orvane_pulse"), std::string::npos);
    EXPECT_GT(relay.counts().cachedSegments, 0u);
    // Not a proxy: a path it never handed out is refused whatever it names.
    EXPECT_NE(loopbackGet(portOf(secondURL), "/http://127.0.0.1:" + std::to_string(broadcaster_->port()) + "/hls/")
                  .find(" 404 "),
        std::string::npos);
}

} // namespace
