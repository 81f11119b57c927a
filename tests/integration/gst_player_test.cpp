// The GStreamer media player against the local HLS broadcaster: real pipelines, real HTTP on
// 127.0.0.1, audio to `fakesink sync=true` whose rendered buffers the tests watch.
#include "RenderedAudio.h"
#include "catalogue/OrvaneChannel.h"
#include "core/GLibMainThread.h"
#include "http/SoupHttpClient.h"
#include "gst/EnginePath.h"
#include "gst/GstMediaEngine.h"
#include "gst/GstStream.h"
#include "playback/AudioPlayer.h"
#include "support/DemoBroadcaster.h"
#include "support/Files.h"
#include "support/StderrCapture.h"

#include <gst/gst.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using namespace orvane;
using orvane::testing::DemoBroadcaster;
using orvane::testing::StderrCapture;
using namespace orvane::testing;

double seconds(std::chrono::nanoseconds time)
{
    return std::chrono::duration<double>(time).count();
}

// Where a player is, in seconds; NaN when it does not know.
double positionSeconds(const MediaPlayer& player)
{
    const auto position = player.position();
    return position ? seconds(*position) : std::nan("");
}

// HLS demuxers (either kind) not yet finalised: a tracer's "element-new" hook sees every element
// the process makes.
std::atomic<int> demuxersAlive { 0 };

void demuxerFinalized(gpointer, GObject*)
{
    demuxersAlive.fetch_sub(1);
}

void countDemuxers(GObject*, GstClockTime, GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && g_str_has_prefix(GST_OBJECT_NAME(factory), "hlsdemux")) {
        demuxersAlive.fetch_add(1);
        g_object_weak_ref(G_OBJECT(element), demuxerFinalized, nullptr);
    }
}

void watchDemuxers()
{
    static GstTracer* tracer = nullptr;
    if (tracer)
        return;
    const GType type = g_type_register_static_simple(GST_TYPE_TRACER, "OrvaneTestDemuxerCounter",
        sizeof(GstTracerClass), nullptr, sizeof(GstTracer), nullptr, GTypeFlags(0));
    tracer = GST_TRACER(gst_object_ref_sink(g_object_new(type, nullptr)));
    gst_tracing_register_hook(tracer, "element-new", G_CALLBACK(countDemuxers));
}

// The broadcaster's last requests (path and status), for the message of a test that heard nothing.
std::string lastRequests(const DemoBroadcaster& broadcaster, size_t count = 12)
{
    const auto requests = broadcaster.requests();
    std::string text = std::to_string(requests.size()) + " requests; the last:";
    for (size_t i = requests.size() > count ? requests.size() - count : 0; i < requests.size(); ++i) {
        text += "\n  " + textField(requests[i], "path") + " " + requests[i].value("status", nlohmann::json()).dump();
    }
    return text;
}

int countEntries(const char* dir)
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

// What the process's descriptors point at, for a failure message.
std::string openDescriptors()
{
    std::string list;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        list += entry.path().filename().string() + "->" + std::filesystem::read_symlink(entry.path(), error).string() + " ";
    return list;
}

int countOccurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

OrvaneChannel station(const std::string& id)
{
    return *channelWithId(OrvaneChannel::allChannels(), id);
}

class GstPlayerTest : public ::testing::Test {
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
        audioPlayer_.reset();
        engine_.reset();
        broadcaster_.reset();
    }

    // The program's playback logic on this engine, streams resolved against the broadcaster.
    AudioPlayer& audioPlayer()
    {
        if (!audioPlayer_) {
            StreamSettings streams { "http://127.0.0.1:" + std::to_string(broadcaster_->port()) + "/hls/",
                "localhost" };
            audioPlayer_ = AudioPlayer::create({ *engine_, nowPlaying_, remoteCommands_, http_, mainThread_, streams });
        }
        return *audioPlayer_;
    }

    struct Playing {
        std::unique_ptr<MediaPlayer> player;
    };
    Playing playDirectly(const std::string& url)
    {
        auto player = engine_->open(url);
        player->play();
        return { std::move(player) };
    }

    // The newest player's position in microseconds, MPRIS's unit, as the desktop reads it.
    std::optional<int64_t> positionMicroseconds() const
    {
        const auto position = engine_->position();
        if (!position)
            return std::nullopt;
        return std::chrono::duration_cast<std::chrono::microseconds>(*position).count();
    }

    // Plays station `id` through the program's logic until audio flows; every seek's target is
    // kept in seeked_.
    void playUntilAudio(const std::string& id)
    {
        engine_->onSeeked = [this](std::chrono::nanoseconds position) {
            seeked_.push_back(std::chrono::duration_cast<std::chrono::microseconds>(position).count());
        };
        const size_t before = renderedCount();
        audioPlayer().play(station(id));
        ASSERT_TRUE(waitForAudio(before));
    }

    std::optional<int64_t> maxSegmentRequested(const std::string& id) const
    {
        std::optional<int64_t> seq;
        for (const nlohmann::json& r : broadcaster_->requests()) {
            if (textField(r, "kind") == "segment" && textField(r, "path").find(id) != std::string::npos)
                seq = std::max(seq.value_or(0), static_cast<int64_t>(numberField(r, "seq")));
        }
        return seq;
    }

    // A broadcaster started with `options` in place of the test's own.
    void restartBroadcaster(const std::vector<std::string>& options)
    {
        const std::string dir = dir_.path() + "/restarted";
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(std::filesystem::is_directory(dir));
        broadcaster_ = std::make_unique<DemoBroadcaster>(dir, 240s, options);
        ASSERT_GT(broadcaster_->port(), 0) << broadcaster_->output();
    }

    // Fragments lie back to back from the start of the window, each as long as the playlist says.
    int64_t fragmentLengthNs(const std::string& id) const
    {
        const std::string playlist = broadcaster_->get("/dvr/" + id + "/main.m3u8");
        const size_t extinf = playlist.find("#EXTINF:");
        EXPECT_NE(extinf, std::string::npos) << playlist;
        return extinf == std::string::npos ? 0 : static_cast<int64_t>(std::stod(playlist.substr(extinf + 8)) * kSecond);
    }

    TemporaryDir dir_;
    std::unique_ptr<DemoBroadcaster> broadcaster_;
    std::unique_ptr<os::GstMediaEngine> engine_;
    NoNowPlaying nowPlaying_;
    NoRemoteCommands remoteCommands_;
    os::SoupHttpClient http_;
    os::GLibMainThreadDispatcher mainThread_;
    std::shared_ptr<AudioPlayer> audioPlayer_;
    std::vector<int64_t> seeked_;
};

TEST_F(GstPlayerTest, PlaysPausesAndResumesAStationInItsRewindWindow)
{
    int playersChanged = 0;
    engine_->onPlayersChanged = [&] { ++playersChanged; };

    auto player = engine_->open(broadcaster_->dvrURL("orvane_pulse"));
    EXPECT_EQ(playersChanged, 1);
    EXPECT_FALSE(player->isPlaying());
    const size_t before = renderedCount();
    player->play();
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(waitForAudio(before)) << "no audio reached the sink";

    const auto range = player->seekableRange();
    ASSERT_TRUE(range);
    const double width = seconds(range->width());
    EXPECT_GT(width, 240.0) << "the five-minute window should be seekable";
    EXPECT_LT(width, 310.0);
    const auto now = player->position();
    ASSERT_TRUE(now);
    EXPECT_GE(*now, range->start);
    EXPECT_LE(*now, range->end);

    // What the desktop's media widgets read.
    const auto probed = positionMicroseconds();
    ASSERT_TRUE(probed);
    EXPECT_NEAR(static_cast<double>(*probed) / kMicrosPerSecond, positionSeconds(*player), 0.1);
    const auto probedRange = engine_->seekableRange();
    ASSERT_TRUE(probedRange);
    EXPECT_NEAR(seconds(probedRange->width()), width, 2.5);

    // The position follows the wall clock while playing.
    const double p1 = positionSeconds(*player);
    const auto t1 = Clock::now();
    spin(1500);
    const double advanced = positionSeconds(*player) - p1;
    const double elapsed = std::chrono::duration<double>(Clock::now() - t1).count();
    EXPECT_NEAR(advanced, elapsed, 0.3);

    player->pause();
    EXPECT_FALSE(player->isPlaying());
    spin(500);
    const double pausedAt = positionSeconds(*player);
    const size_t whilePaused = renderedCount();
    spin(1500);
    EXPECT_LE(renderedCount(), whilePaused + 1) << "audio went on after pause()";
    EXPECT_NEAR(positionSeconds(*player), pausedAt, 0.05);

    // Resuming continues where it stopped, not at the live edge.
    const size_t resumedFrom = renderedCount();
    player->play();
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(waitForAudio(resumedFrom));
    const auto afterResume = renderedSince(resumedFrom);
    EXPECT_NEAR(static_cast<double>(afterResume.front().streamTime) / kSecond, pausedAt, 0.5);

    player.reset();
    EXPECT_EQ(playersChanged, 2);
    EXPECT_FALSE(positionMicroseconds());
    EXPECT_FALSE(engine_->seekableRange());
}

TEST_F(GstPlayerTest, FirstRequestAfterTheMasterPlaylistIsTheRewindablePlaylist)
{
    const size_t before = renderedCount();
    audioPlayer().play(station("orvane_harbour"));
    ASSERT_TRUE(waitForAudio(before));

    const auto requests = broadcaster_->requests();
    size_t master = requests.size();
    for (size_t i = 0; i < requests.size(); ++i) {
        if (textField(requests[i], "path") == "/hls/orvane_harbour.m3u8") {
            master = i;
            break;
        }
    }
    ASSERT_LT(master + 1, requests.size()) << "the master playlist was not fetched";
    EXPECT_EQ(textField(requests[master + 1], "path"), "/dvr/orvane_harbour/main.m3u8");
    EXPECT_EQ(textField(requests[master + 1], "host"), "localhost:" + std::to_string(broadcaster_->port()));
    for (const nlohmann::json& r : requests)
        EXPECT_EQ(textField(r, "path").find("norewind"), std::string::npos) << textField(r, "path");
}

TEST_F(GstPlayerTest, SkipBackLandsExactlyAndFetchesOlderSegments)
{
    ASSERT_NO_FATAL_FAILURE(playUntilAudio("orvane_concert"));
    const std::vector<int64_t>& seeked = seeked_;
    spin(1000);

    const auto newestBefore = maxSegmentRequested("orvane_concert");
    ASSERT_TRUE(newestBefore);
    const auto positionBefore = positionMicroseconds();
    ASSERT_TRUE(positionBefore);
    const size_t renderedBefore = renderedCount();
    audioPlayer().skip(-15s);

    ASSERT_EQ(seeked.size(), 1u);
    const int64_t target = seeked[0];
    EXPECT_NEAR(static_cast<double>(target - *positionBefore) / kMicrosPerSecond, -15.0, 0.05);
    // The new position is reported at once, before the seek has finished.
    EXPECT_EQ(positionMicroseconds(), target);

    std::optional<Rendered> landed;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const Rendered& r : renderedSince(renderedBefore)) {
                if (std::abs(r.streamTime / 1000 - target) < 5 * kMicrosPerSecond) {
                    landed = r;
                    return true;
                }
            }
            return false;
        },
        30s))
        << "no audio from the new position";
    EXPECT_NEAR(static_cast<double>(landed->streamTime / 1000 - target) / kMicrosPerSecond, 0.0, 0.1)
        << "the first buffer after the seek is not at the target";

    // Fifteen seconds back is seven or eight segments before anything fetched so far.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const nlohmann::json& r : broadcaster_->requests()) {
                if (textField(r, "kind") == "segment"
                    && textField(r, "path").find("orvane_concert") != std::string::npos
                    && static_cast<int64_t>(numberField(r, "seq")) <= *newestBefore - 7)
                    return true;
            }
            return false;
        },
        20s))
        << "the broadcaster saw no request for older segments";
    ASSERT_TRUE(waitForAudio(renderedCount()));
}

TEST_F(GstPlayerTest, SkipForwardNearTheLiveEdgeLandsOnTheRangeEnd)
{
    ASSERT_NO_FATAL_FAILURE(playUntilAudio("orvane_spoken_fm"));
    const std::vector<int64_t>& seeked = seeked_;

    const auto rangeBefore = engine_->seekableRange();
    const auto position = positionMicroseconds();
    ASSERT_TRUE(rangeBefore && position);
    const double endBefore = seconds(rangeBefore->end);
    ASSERT_GT(static_cast<double>(*position) / kMicrosPerSecond + 15, endBefore)
        << "a fresh start should play less than 15 s behind the end of the window";
    const size_t renderedBefore = renderedCount();
    const auto lastBefore = lastRendered();
    audioPlayer().skip(15s);
    const double endAfter = seconds(engine_->seekableRange()->end);

    ASSERT_EQ(seeked.size(), 1u);
    const double target = static_cast<double>(seeked[0]) / kMicrosPerSecond;
    EXPECT_GE(target, endBefore - 0.001);
    EXPECT_LE(target, endAfter + 0.001);

    std::optional<Rendered> landed;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Audio of the old segment may still be near the target, which lies close ahead.
            for (const Rendered& r : renderedSince(renderedBefore)) {
                if (lastBefore && r.segment == lastBefore->segment)
                    continue;
                if (std::abs(static_cast<double>(r.streamTime) / kSecond - target) < 1.0) {
                    landed = r;
                    return true;
                }
            }
            return false;
        },
        30s))
        << "no audio from the end of the window";
    std::printf("skip to the end of the window: landed %.3f s from the target\n",
        static_cast<double>(landed->streamTime) / kSecond - target);
    EXPECT_NEAR(static_cast<double>(landed->streamTime) / kSecond, target, 0.1);
    // And it keeps playing from there.
    ASSERT_TRUE(waitForAudio(renderedCount()));
}

// A fragment's audio begins later than the fragment by the muxer's offset between its clock
// reference and its timestamps: 125 ms from GStreamer's muxer (the broadcaster's own), up to 700 ms
// from FFmpeg's. A target in that gap lies in the previous fragment's audio; a skip there must
// still start at the target, not where the chosen fragment's audio begins.
TEST_F(GstPlayerTest, SkipsLandOnTargetsBeforeTheirFragmentsAudioWhateverTheMuxersOffset)
{
    ASSERT_NO_FATAL_FAILURE(restartBroadcaster({ "--pcr-advance", "575" }));
    int64_t fragmentNs = 0;
    ASSERT_NO_FATAL_FAILURE(fragmentNs = fragmentLengthNs("orvane_harbour"));

    auto dvr = playDirectly(broadcaster_->dvrURL("orvane_harbour"));
    ASSERT_TRUE(waitForAudio(0));
    int fragment = 10;
    for (const int64_t intoFragmentMs : { 40, 400, 650 }) {
        const auto range = dvr.player->seekableRange();
        ASSERT_TRUE(range);
        const int64_t windowStart = range->start.count();
        const int64_t target = windowStart + fragment * fragmentNs + intoFragmentMs * 1'000'000;
        fragment += 5;
        const auto lastBefore = lastRendered();
        const size_t renderedBefore = renderedCount();
        dvr.player->seek(std::chrono::nanoseconds(target));
        const auto landed = firstInNewSegment(renderedBefore, lastBefore);
        ASSERT_TRUE(landed) << "no audio after the seek " << intoFragmentMs << " ms into a fragment";
        // The decoder clips to the sample: anything later is a fragment chosen too late.
        EXPECT_NEAR(static_cast<double>(landed->streamTime - target) / kSecond, 0.0, 0.02)
            << intoFragmentMs << " ms into a fragment";
        ASSERT_TRUE(waitForAudio(renderedCount()));
    }
}

// Where a stream's audio begins later than its fragment by the muxer's offset (above), a start
// must still be heard at once, not after that offset, and from the position the player reports.
class GstFirstAudioTest : public GstPlayerTest, public ::testing::WithParamInterface<int> { };

TEST_P(GstFirstAudioTest, StartsAtOnceFromThePositionReported)
{
    const int advanceMs = GetParam();
    if (advanceMs > 0) {
        ASSERT_NO_FATAL_FAILURE(restartBroadcaster({ "--pcr-advance", std::to_string(advanceMs) }));
    }
    // A player made and not yet played prerolls paused, its position known.
    auto player = engine_->open(broadcaster_->dvrURL("orvane_harbour"));
    std::optional<int64_t> position;
    ASSERT_TRUE(waitUntil([&] { return (position = positionMicroseconds()).has_value(); }, 30s));
    size_t before = renderedCount();
    player->play();
    ASSERT_TRUE(waitForAudio(before));
    const Rendered first = renderedSince(before).front();
    EXPECT_GE(first.runningTime, 0);
    EXPECT_LT(first.runningTime, kAacFrameNs);
    EXPECT_NEAR(static_cast<double>(first.streamTime / 1000 - *position) / kMicrosPerSecond, 0.0, 0.001)
        << "the position reported is not that of the first sample heard";
    // Stream times stay the demuxer's, on which skips count. The older HLS demuxer counts them from
    // the fragments' starts, so the first sample lies the muxer's offset into its fragment (the
    // broadcaster's own 125 ms and its advance); hlsdemux2 puts a fragment's first audio at its start.
    const int64_t fragmentNs = fragmentLengthNs("orvane_harbour");
    ASSERT_GT(fragmentNs, 0);
    const int64_t offsetNs = first.pipeline == "playbin" ? (125 + advanceMs) * int64_t(1'000'000) : 0;
    EXPECT_NEAR(static_cast<double>(first.streamTime % fragmentNs - offsetNs) / kSecond, 0.0, 0.005) << first.pipeline;
    player.reset();
    engine_->waitForDroppedPipelines();

    // A click on a station: the master playlist, the rewindable one, and playing at once.
    before = renderedCount();
    audioPlayer().play(station("orvane_pulse"));
    ASSERT_TRUE(waitForAudio(before));
    const Rendered clicked = renderedSince(before).front();
    EXPECT_GE(clicked.runningTime, 0);
    EXPECT_LT(clicked.runningTime, kAacFrameNs);
}

INSTANTIATE_TEST_SUITE_P(MuxerOffsets, GstFirstAudioTest, ::testing::Values(0, 700),
    [](const auto& info) { return "PcrAdvance" + std::to_string(info.param) + "ms"; });

TEST_F(GstPlayerTest, EveryRequestNamesThePlayer)
{
    const std::string agent = std::string("OrvaneMenu/") + ORVANE_VERSION;
    EXPECT_STREQ(os::GstMediaEngine::userAgent(), agent.c_str());
    // A master playlist with its media playlist, and the rewindable playlist itself; a skip back
    // and a few seconds of playing bring fragment downloads after a seek and playlist reloads.
    const size_t before = renderedCount();
    auto master = playDirectly(broadcaster_->masterURL("orvane_pulse"));
    ASSERT_TRUE(waitForAudio(before));
    master.player.reset();
    const size_t again = renderedCount();
    auto dvr = playDirectly(broadcaster_->dvrURL("orvane_harbour"));
    ASSERT_TRUE(waitForAudio(again));
    dvr.player->seek(dvr.player->position().value_or(std::chrono::nanoseconds::zero()) - std::chrono::seconds(15));
    spin(5000);

    int segments = 0;
    int playlists = 0;
    for (const nlohmann::json& r : broadcaster_->requests()) {
        const std::string kind = textField(r, "kind");
        segments += kind == "segment" ? 1 : 0;
        playlists += kind == "playlist" || kind == "master" ? 1 : 0;
        EXPECT_EQ(textField(r, "agent"), agent) << textField(r, "path");
    }
    EXPECT_GT(segments, 6);
    EXPECT_GT(playlists, 3);
}

TEST_F(GstPlayerTest, SkipOnASlowLinkPlaysOnWithoutGaps)
{
    ASSERT_NO_FATAL_FAILURE(playUntilAudio("orvane_concert"));
    const std::vector<int64_t>& seeked = seeked_;
    spin(3000);
    // About twice the stations' bit rate: enough to play on, too little to refill at once.
    ASSERT_TRUE(broadcaster_->control("mode=throttle&rate=25000"));
    const auto lastBefore = lastRendered();
    const size_t renderedBefore = renderedCount();
    audioPlayer().skip(-15s);
    ASSERT_EQ(seeked.size(), 1u);

    ASSERT_TRUE(waitUntil(
        [&] {
            for (const Rendered& r : renderedSince(renderedBefore)) {
                if (!lastBefore || r.segment != lastBefore->segment)
                    return true;
            }
            return false;
        },
        30s))
        << "no audio after the skip";
    spin(8000);
    std::vector<Rendered> played;
    for (const Rendered& r : renderedSince(renderedBefore)) {
        if (!lastBefore || r.segment != lastBefore->segment)
            played.push_back(r);
    }
    ASSERT_GT(played.size(), 2u);
    EXPECT_NEAR(static_cast<double>(played.front().streamTime / 1000 - seeked[0]) / kMicrosPerSecond, 0.0, 0.1);
    // A link this slow may starve the refilling queue once (a playlist reload between fragments
    // holds up the data); the audio then waits for a cushion once, about a second of audio at this
    // rate, and runs on with the clock: no loop of rebuffering, no dropouts. A wait is told from a
    // loaded machine's scheduling hiccup (seen: 0.28 s with four test processes on two cores) by
    // its length.
    constexpr double kWaitSeconds = 0.4;
    std::vector<double> waits;
    for (size_t i = 1; i < played.size(); ++i) {
        const double gap = std::chrono::duration<double>(played[i].at - played[i - 1].at).count();
        if (gap > kWaitSeconds)
            waits.push_back(gap);
    }
    const double wall = std::chrono::duration<double>(played.back().at - played.front().at).count();
    const double audio = static_cast<double>(played.back().streamTime - played.front().streamTime) / kSecond;
    const double waited = waits.empty() ? 0.0 : waits.front();
    std::printf("skip on a slow link: %.2f s of audio in %.2f s, %zu waits (first %.3f s)\n", audio, wall, waits.size(),
        waited);
    EXPECT_LE(waits.size(), 1u);
    // Whatever is not the one wait is audio played at the clock's pace, hiccups included.
    EXPECT_NEAR(audio, wall - waited, 0.35);
    ASSERT_TRUE(broadcaster_->control("mode=normal"));
}

// Both cores kept busy while it runs, as a loaded desktop does.
class BusyCores {
public:
    BusyCores()
    {
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
            threads_.emplace_back([this] {
                volatile uint64_t sink = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    sink = sink + 1;
            });
    }
    ~BusyCores()
    {
        stop_ = true;
        for (std::thread& thread : threads_)
            thread.join();
    }

private:
    std::atomic<bool> stop_ { false };
    std::vector<std::thread> threads_;
};

TEST_F(GstPlayerTest, HundredSkipsUnderLoadEachLandOnTheirTarget)
{
    ASSERT_NO_FATAL_FAILURE(playUntilAudio("orvane_harbour"));
    const std::vector<int64_t>& seeked = seeked_;
    // bench/skips_under_load.sh keeps both cores busy meanwhile; in the test suite the other
    // tests running beside this one are the load, and a busy loop would starve them.
    std::optional<BusyCores> busy;
    if (std::getenv("ORVANE_BUSY_CORES"))
        busy.emplace();

    double worst = 0;
    int worstSkip = -1;
    double worstDrift = 0;
    // Back twice first, so the skips that follow stay inside the window, away from its ends.
    for (int i = 0; i < 100; ++i) {
        const int step = i < 2 ? -15 : (i % 2 == 0 ? -15 : 15);
        const auto lastBefore = lastRendered();
        const size_t renderedBefore = renderedCount();
        const size_t seeksBefore = seeked.size();
        audioPlayer().skip(std::chrono::seconds(step));
        ASSERT_EQ(seeked.size(), seeksBefore + 1) << "skip " << i;
        const int64_t target = seeked.back();
        const auto landed = firstInNewSegment(renderedBefore, lastBefore);
        ASSERT_TRUE(landed) << "no audio after skip " << i;
        const double error = std::abs(static_cast<double>(landed->streamTime / 1000 - target)) / kMicrosPerSecond;
        if (error > worst) {
            worst = error;
            worstSkip = i;
        }
        // The position a listener reads next counts on from the landing, with the audio.
        spin(300);
        const auto position = positionMicroseconds();
        const double played = std::chrono::duration<double>(Clock::now() - landed->at).count();
        ASSERT_TRUE(position);
        const double drift = std::abs(static_cast<double>(*position - target) / kMicrosPerSecond - played);
        worstDrift = std::max(worstDrift, drift);
        // A pause of the pipeline after the landing, or a position on another axis, shows here.
        EXPECT_LT(drift, 0.1) << "skip " << i;
    }
    std::printf("100 skips: worst landing error %.3f s (skip %d); worst position drift %.3f s\n", worst,
        worstSkip, worstDrift);
    EXPECT_LE(worst, 0.1);
}

TEST_F(GstPlayerTest, SwitchingStations200TimesLeavesNoThreadsDescriptorsOrPipelines)
{
    const auto& channels = OrvaneChannel::allChannels();
    std::unique_ptr<MediaPlayer> current;
    auto switchTo = [&](size_t i) {
        current = engine_->open(broadcaster_->dvrURL(channels[i % channels.size()].id));
        current->play();
    };
    auto settled = [&](int threads, int fds) {
        return os::GstStream::pipelinesAlive() == 0 && countEntries("/proc/self/task") <= threads
            && countEntries("/proc/self/fd") <= fds;
    };

    // Warm up, so every pool and cache GStreamer keeps for the process exists already.
    for (size_t i = 0; i < 3; ++i) {
        const size_t before = renderedCount();
        switchTo(i);
        ASSERT_TRUE(waitForAudio(before));
    }
    current.reset();
    spin(3000);
    const int threads = countEntries("/proc/self/task");
    const int fds = countEntries("/proc/self/fd");
    ASSERT_EQ(os::GstStream::pipelinesAlive(), 0);

    size_t mostPending = 0;
    for (size_t i = 0; i < 200; ++i) {
        const size_t before = renderedCount();
        switchTo(i);
        // Most switches come before the stream has started, some once it plays.
        if (i % 25 == 24) {
            ASSERT_TRUE(waitForAudio(before)) << "switch " << i;
            // Each burst's dropped pipelines are all released: nothing carries over to the next.
            engine_->waitForDroppedPipelines();
            EXPECT_EQ(os::GstStream::pipelinesAlive(), 1) << "switch " << i;
        } else {
            spin(static_cast<int>(i % 4) * 40);
        }
        // A stop can take a few hundred ms on a loaded machine, longer than several switches, so
        // how many wait for the reaper is no fixed number; but besides the one playing, every
        // pipeline alive must be one the reaper still holds. Its count is read first: pipelines
        // are made only here and it only falls meanwhile, so the sum stays an upper bound.
        const size_t pending = engine_->droppedPipelinesPending();
        mostPending = std::max(mostPending, pending);
        EXPECT_LE(os::GstStream::pipelinesAlive(), 1 + static_cast<int>(pending))
            << "switch " << i << ": a dropped pipeline outlived its stop";
    }
    std::printf("at most %zu dropped pipelines waited for the reaper\n", mostPending);
    current.reset();
    // Dropped pipelines are stopped off the main thread; once that is done none may remain.
    engine_->waitForDroppedPipelines();
    EXPECT_EQ(os::GstStream::pipelinesAlive(), 0) << "a dropped player's pipeline outlived it";

    // Idle worker threads of GLib's pool may linger a few seconds before they exit.
    const bool clean = waitUntil([&] { return settled(threads + 2, fds); }, 30s);
    EXPECT_TRUE(clean) << "threads " << threads << " -> " << countEntries("/proc/self/task") << ", descriptors " << fds
                       << " -> " << countEntries("/proc/self/fd") << ": " << openDescriptors();

    // Nothing keeps fetching once every player is gone.
    spin(1000);
    const size_t requests = broadcaster_->requests().size();
    spin(4000);
    EXPECT_EQ(broadcaster_->requests().size(), requests);
}

// A stream that fails and comes back is rebuilt as a new pipeline each time; a day of outages must
// leave nothing of the old ones behind (GStreamer 1.26's hlsdemux2 left a descriptor or two each).
TEST_F(GstPlayerTest, OutagesLeaveNoPipelinesThreadsOrDescriptorsBehind)
{
    const auto [major, minor] = gstreamerVersion();
    if (engine_->path().isPlaybin3() && os::hlsdemux2LeaksOnOutages(major, minor))
        GTEST_SKIP() << "GStreamer " << major << "." << minor
                     << "'s hlsdemux2 leaves two main contexts behind for every pipeline dropped after an "
                        "outage; the program plays through playbin there";
    const bool refusals = !(engine_->path().isPlaybin3() && os::hlsdemux2CorruptsHeapOnRefusedConnections(major, minor));
    std::vector<std::string> controls { "mode=status&code=404&seconds=2", "mode=status&code=500&seconds=2",
        "mode=hang&seconds=2", "mode=truncate&seconds=2", "mode=reset&seconds=2" };
    if (refusals)
        controls.push_back("mode=refuse&seconds=2");

    watchDemuxers();
    const int demuxersBefore = demuxersAlive.load();
    StderrCapture errors;
    size_t before = renderedCount();
    auto playing = playDirectly(broadcaster_->dvrURL("orvane_7beat"));
    ASSERT_TRUE(waitForAudio(before));
    // One outage first, so every pool and cache a rebuilt pipeline uses exists already.
    auto outage = [&](const std::string& control) {
        ASSERT_TRUE(broadcaster_->control(control));
        const auto failedAt = Clock::now();
        while (Clock::now() - failedAt < 2500ms)
            spin(100);
        before = renderedCount();
        ASSERT_TRUE(waitForAudio(before)) << control << ": no audio after the outage";
    };
    outage(controls.front());
    engine_->waitForDroppedPipelines();
    spin(2000);
    const int threads = countEntries("/proc/self/task");
    const int fds = countEntries("/proc/self/fd");

    for (int round = 0; round < 2; ++round) {
        for (const std::string& control : controls)
            outage(control);
    }
    engine_->waitForDroppedPipelines();
    EXPECT_EQ(os::GstStream::pipelinesAlive(), 1) << "a pipeline dropped in an outage outlived it";
    EXPECT_EQ(demuxersAlive.load() - demuxersBefore, 1) << "a demuxer dropped with its pipeline outlived it";
    // Sockets of a download under way and GLib's idle worker threads come and go.
    const bool settled = waitUntil(
        [&] {
            return countEntries("/proc/self/task") <= threads + 2 && countEntries("/proc/self/fd") <= fds + 2;
        },
        30s);
    errors.restore();
    EXPECT_TRUE(settled) << controls.size() * 2 << " outages: threads " << threads << " -> "
                         << countEntries("/proc/self/task") << ", descriptors " << fds << " -> "
                         << countEntries("/proc/self/fd") << ": " << openDescriptors();
    playing.player.reset();
    engine_->waitForDroppedPipelines();
    EXPECT_EQ(os::GstStream::pipelinesAlive(), 0);
}

struct Failure {
    const char* name;
    const char* control;
    bool silences; // the player runs dry before the broadcaster is back
    bool refusesConnections = false;
};

void PrintTo(const Failure& failure, std::ostream* out)
{
    *out << failure.name;
}

class GstRecoveryTest : public GstPlayerTest, public ::testing::WithParamInterface<Failure> { };

TEST_P(GstRecoveryTest, AudioComesBackByItself)
{
    const Failure failure = GetParam();
    const auto [major, minor] = gstreamerVersion();
    if (failure.refusesConnections && engine_->path().isPlaybin3()
        && os::hlsdemux2CorruptsHeapOnRefusedConnections(major, minor))
        GTEST_SKIP() << "GStreamer " << major << "." << minor
                     << "'s hlsdemux2 corrupts the heap while a server refuses connections; the program plays "
                        "through playbin there";
    StderrCapture errors;
    const size_t before = renderedCount();
    auto playing = playDirectly(broadcaster_->dvrURL("orvane_7beat"));
    ASSERT_TRUE(waitForAudio(before)) << "no audio before any failure; " << lastRequests(*broadcaster_)
                                      << "\nthe player:\n" << errors.text() << "the broadcaster:\n"
                                      << broadcaster_->output();

    ASSERT_TRUE(broadcaster_->control(failure.control));
    const auto failedAt = Clock::now();
    size_t silentFrom = 0;
    if (failure.silences) {
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto last = lastRendered();
                return last && Clock::now() - last->at > 1500ms;
            },
            30s))
            << "the audio never stopped";
        silentFrom = renderedCount();
    }
    // The failure lasts ten seconds; then the stream must come back without any call.
    while (Clock::now() - failedAt < 10s)
        spin(100);
    const bool back = waitUntil(
        [&] {
            size_t fresh = 0;
            for (const Rendered& r : renderedSince(0))
                fresh += r.at > failedAt + 10s ? 1 : 0;
            return fresh >= 50;
        },
        40s);
    const std::string text = errors.text();
    errors.restore();
    EXPECT_TRUE(back) << failure.name << ": no audio after the broadcaster recovered";
    EXPECT_LE(countOccurrences(text, "lost the stream"), 1) << text;
    if (failure.silences) {
        EXPECT_EQ(countOccurrences(text, "lost the stream"), 1) << text;
        // The stream came back in a pipeline made anew, whose first audio is heard at once.
        const auto resumed = renderedSince(silentFrom);
        if (!resumed.empty()) {
            EXPECT_LT(resumed.front().runningTime, kAacFrameNs);
        }
    }
    EXPECT_TRUE(playing.player->isPlaying());
}

INSTANTIATE_TEST_SUITE_P(Failures, GstRecoveryTest,
    ::testing::Values(Failure { "refused", "mode=refuse&seconds=10", true, true },
        Failure { "status404", "mode=status&code=404&seconds=10", true },
        Failure { "status500", "mode=status&code=500&seconds=10", true },
        Failure { "hang", "mode=hang&seconds=10", false }, Failure { "truncated", "mode=truncate&seconds=10", false }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// A station whose server never ends a body: what the engine fetches is capped (http/SoupBodyCap.*),
// the station fails as an outage, and the process stays within a few MiB of what it held while
// playing before.
struct EndlessBody {
    const char* name;
    // The paths of the station's whose answers never end (a prefix).
    std::string (*paths)(const std::string& id);
    // What those answers carry (the broadcaster's `body`).
    const char* body;
};

void PrintTo(const EndlessBody& endless, std::ostream* out)
{
    *out << endless.name;
}

// Resident memory of this process, in bytes.
int64_t residentBytes()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    int64_t kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1)
            break;
    }
    std::fclose(status);
    return kib * 1024;
}

class GstBodyCapTest : public GstPlayerTest, public ::testing::WithParamInterface<EndlessBody> { };

TEST_P(GstBodyCapTest, AnEndlessBodyIsAnOutageThatCostsUnder8MiB)
{
    constexpr int64_t kMiB = 1024 * 1024;
    constexpr int64_t kGrowthLimit = 8 * kMiB;
    constexpr auto kEndlessFor = 30s;
    const EndlessBody endless = GetParam();
    const auto [major, minor] = gstreamerVersion();
    if (engine_->path().isPlaybin3() && std::string_view(endless.name) != "segment"
        && os::hlsdemux2CrashesOnACutFirstPlaylist(major, minor))
        GTEST_SKIP() << "GStreamer " << major << "." << minor
                     << "'s hlsdemux2 crashes when playbin3's first playlist is cut off; the program plays "
                        "through playbin there";
    // The program keeps one malloc arena for all threads (app/main.cpp); so does this process
    // from here on, for the pipelines' threads.
    mallopt(M_ARENA_MAX, 1);
    const std::string endlessId = "orvane_harbour";
    StderrCapture errors;

    // Playing, with every pool and cache a pipeline uses made, before the baseline.
    playUntilAudio("orvane_7beat");
    spin(3000);
    const int64_t baseline = residentBytes();

    ASSERT_TRUE(
        broadcaster_->control(std::string("mode=endless&body=") + endless.body + "&match=" + endless.paths(endlessId)));
    audioPlayer().play(station(endlessId));
    int64_t peak = baseline;
    const auto start = Clock::now();
    while (Clock::now() - start < kEndlessFor) {
        spin(50);
        peak = std::max(peak, residentBytes());
    }
    const std::string text = errors.text();

    // Left, as a user leaves a station that plays nothing: the next one plays.
    ASSERT_TRUE(broadcaster_->control("mode=normal"));
    const size_t before = renderedCount();
    audioPlayer().play(station("orvane_pulse"));
    EXPECT_TRUE(waitForAudio(before)) << "the next station did not play; " << lastRequests(*broadcaster_);
    engine_->waitForDroppedPipelines();
    spin(3000);
    const int64_t after = residentBytes();
    errors.restore();
    // Each answer is logged once it has ended.
    int64_t endlessBytes = 0;
    int endlessAnswers = 0;
    for (const nlohmann::json& r : broadcaster_->requests()) {
        if (textField(r, "status") == "endless") {
            ++endlessAnswers;
            endlessBytes += static_cast<int64_t>(numberField(r, "bytes"));
        }
    }

    std::printf("endless %s (%s): %d answers, %.1f MiB sent; resident memory %+.1f MiB at most, %+.1f MiB after "
                "the next station\n",
        endless.name, engine_->path().playbin.c_str(), endlessAnswers, double(endlessBytes) / kMiB,
        double(peak - baseline) / kMiB, double(after - baseline) / kMiB);
    // What a user sees.
    for (size_t at = text.find("orvanemenu:"); at != std::string::npos; at = text.find("orvanemenu:", at + 1))
        std::printf("  %s\n", text.substr(at, text.find('\n', at) - at).c_str());
    EXPECT_GT(endlessAnswers, 0) << "no answer never ended; " << lastRequests(*broadcaster_);
    EXPECT_LT(peak - baseline, kGrowthLimit) << text;
    // One outage, said once, however often the stream was retried meanwhile.
    EXPECT_EQ(countOccurrences(text, "lost the stream"), 1) << text;
    EXPECT_EQ(countOccurrences(text,
                  "lost the stream http://127.0.0.1:" + std::to_string(broadcaster_->port()) + "/hls/" + endlessId)
            + countOccurrences(text, "lost the stream " + broadcaster_->dvrURL(endlessId)),
        1)
        << text;
}

INSTANTIATE_TEST_SUITE_P(EndlessBodies, GstBodyCapTest,
    ::testing::Values(EndlessBody { "master", [](const std::string& id) { return "/hls/" + id + ".m3u8"; }, "valid" },
        EndlessBody { "playlist", [](const std::string& id) { return "/dvr/" + id + "/main."; }, "valid" },
        EndlessBody { "segment", [](const std::string& id) { return "/dvr/" + id + "/main/"; }, "repeat" }),
    [](const auto& info) { return std::string(info.param.name); });
