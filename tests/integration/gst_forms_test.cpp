// Live streams as other packagers make them (FFmpeg's hls muxer, GStreamer's hlssink2, and the
// playlists and HTTP answers of real servers), played by the engine through the program's playback
// logic: each form must play, keep playing, skip 15 s either way to its target or to the window's
// end, come back after a 5 s outage, and keep the position the desktop reads right throughout.
// They play through the loopback relay, as the program does (relay/LoopbackRelay.h).
// Each row is one test on each engine path, so ctest runs them side by side.
#include "support/RelayedEngine.h"
#include "RenderedAudio.h"
#include "catalogue/OrvaneChannel.h"
#include "core/GLibMainThread.h"
#include "gst/EnginePath.h"
#include "gst/GstMediaEngine.h"
#include "http/SoupHttpClient.h"
#include "playback/AudioPlayer.h"
#include "support/Files.h"
#include "support/FormsServer.h"
#include "support/StderrCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace orvane;
using namespace orvane::testing;

// The longest PTS-to-PCR offset of the muxers here (FFmpeg's).
constexpr double kMuxerOffsetSeconds = 0.7;

struct Form {
    const char* name;
    std::vector<std::string> options;
    // The status the outage answers with.
    int outageStatus = 503;
    // Why the form cannot play on this path, or null when it can.
    const char* (*cannot)(const os::EnginePath& path, std::pair<guint, guint> version) = nullptr;
};

void PrintTo(const Form& form, std::ostream* out)
{
    *out << form.name;
}

double seconds(std::chrono::nanoseconds time)
{
    return std::chrono::duration<double>(time).count();
}

class GstFormsTest : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        server_ = std::make_unique<FormsServer>(dir_.path(), GetParam().options);
        ASSERT_GT(server_->port(), 0) << "the stream server did not start:\n" << server_->output();
        engine_ = std::make_unique<os::GstMediaEngine>(kTestSink);
        engine_->warmUp();
        watchFakesinks();
        engine_->onSeeked = [this](std::chrono::nanoseconds position) { seeked_.push_back(position); };
        StreamSettings streams { server_->streamBaseURL(), "localhost" };
        relayed_ = std::make_unique<RelayedEngine>(*engine_, relay_);
        player_ = AudioPlayer::create({ *relayed_, nowPlaying_, remoteCommands_, http_, mainThread_, streams });
    }

    void TearDown() override
    {
        player_.reset();
        relayed_.reset();
        engine_.reset();
        server_.reset();
    }

    // The row's segment length (forms.py's --segment; 2 s unless given).
    double segmentSeconds() const
    {
        const auto& options = GetParam().options;
        const auto at = std::find(options.begin(), options.end(), "--segment");
        return at != options.end() && at + 1 != options.end() ? std::stod(*(at + 1)) : 2.0;
    }

    std::string requests() const { return "requests:\n" + server_->log(); }

    // Skips by `step` and checks where the audio lands: the step from the position, or the end
    // of the seekable range it would pass. What the desktop reads then counts on from there.
    void skipAndLand(int step)
    {
        const auto range = engine_->seekableRange();
        const auto position = engine_->position();
        ASSERT_TRUE(position) << "no position while playing";
        const auto lastBefore = lastRendered();
        const size_t renderedBefore = renderedCount();
        const size_t seeksBefore = seeked_.size();
        player_->skip(std::chrono::seconds(step));
        // No range to move in, or the audio already past its end (the older hlsdemux reports a
        // range that ends before the live edge it plays at): the skip does nothing, and the audio
        // plays on.
        const double start = range ? seconds(range->start) : 0;
        const double end = range ? seconds(range->end) : 0;
        const double expected = std::clamp(seconds(*position) + step, start, end);
        if (!range || (step > 0 ? expected < seconds(*position) : expected > seconds(*position))) {
            EXPECT_EQ(seeked_.size(), seeksBefore) << "a skip of " << step << " s with nowhere to go";
            std::printf("%s: skip %+d s from %.2f: nowhere to go (range %s)\n", GetParam().name, step,
                seconds(*position), range ? (std::to_string(start) + " to " + std::to_string(end)).c_str() : "none");
            return;
        }
        ASSERT_EQ(seeked_.size(), seeksBefore + 1) << "skip " << step;
        const std::chrono::nanoseconds target = seeked_.back();
        // The position moved on by a few ms between its reading and the skip's. A skip clamped to
        // the window's start may go on to the first audio in it, a muxer's offset later (FFmpeg's
        // 0.7 s at most; the older hlsdemux's window starts at the clock reference).
        const double later = expected == start ? kMuxerOffsetSeconds : 0.0;
        EXPECT_GE(seconds(target), expected - 0.1)
            << "skip " << step << " from " << seconds(*position) << " in [" << start << ", " << end << "]";
        EXPECT_LE(seconds(target), expected + later + 0.1)
            << "skip " << step << " from " << seconds(*position) << " in [" << start << ", " << end << "]";
        const auto landed = firstInNewSegment(renderedBefore, lastBefore);
        ASSERT_TRUE(landed) << "no audio after the skip of " << step << " s; " << requests();
        const double landing = static_cast<double>(landed->streamTime) / 1e9;
        // hlsdemux2 (1.26.2) on a short live playlist reports a range that starts a segment before
        // the playlist's first one; a skip to that start lands on the first segment there is.
        if (expected == start && engine_->path().isPlaybin3()) {
            EXPECT_GE(landing, seconds(target) - 0.1) << "skip " << step;
            EXPECT_LE(landing, seconds(target) + segmentSeconds() + 0.1) << "skip " << step;
        } else {
            EXPECT_NEAR(landing, seconds(target), 0.1) << "skip " << step;
        }
        spin(300);
        const auto after = engine_->position();
        ASSERT_TRUE(after);
        const double played = std::chrono::duration<double>(Clock::now() - landed->at).count();
        EXPECT_NEAR(seconds(*after) - landing, played, 0.1) << "the position after the skip of " << step << " s";
        std::printf("%s: skip %+d s from %.2f in [%.2f, %.2f] landed at %.3f (target %.3f)\n", GetParam().name, step,
            seconds(*position), start, end, static_cast<double>(landed->streamTime) / 1e9, seconds(target));
    }

    // The position the desktop reads is where the audio being heard is (after a jump too: a
    // demuxer that lost a short window in an outage goes on at its live end).
    void positionIsTheAudios(const char* when)
    {
        spin(200);
        const auto last = lastRendered();
        const auto position = engine_->position();
        ASSERT_TRUE(last && position) << when;
        const double heard = static_cast<double>(last->streamTime) / 1e9
            + std::chrono::duration<double>(Clock::now() - last->at).count();
        EXPECT_NEAR(seconds(*position), heard, 0.15) << when;
    }

    TemporaryDir dir_;
    std::unique_ptr<FormsServer> server_;
    std::unique_ptr<os::GstMediaEngine> engine_;
    os::LoopbackRelay relay_;
    std::unique_ptr<RelayedEngine> relayed_;
    NoNowPlaying nowPlaying_;
    NoRemoteCommands remoteCommands_;
    os::SoupHttpClient http_;
    os::GLibMainThreadDispatcher mainThread_;
    std::shared_ptr<AudioPlayer> player_;
    std::vector<std::chrono::nanoseconds> seeked_;
};

TEST_P(GstFormsTest, PlaysSkipsAndComesBackAfterAnOutage)
{
    const Form& form = GetParam();
    if (form.cannot) {
        if (const char* why = form.cannot(engine_->path(), gstreamerVersion()))
            GTEST_SKIP() << why;
    }
    StderrCapture errors;
    size_t before = renderedCount();
    player_->play(*channelWithId(OrvaneChannel::allChannels(), "orvane_pulse"));
    ASSERT_TRUE(waitForAudio(before)) << "no audio; " << requests() << "\nthe engine:\n" << errors.text();

    // It keeps playing: the audio keeps pace with the clock.
    before = renderedCount();
    spin(2000);
    int64_t played = 0;
    for (const Rendered& r : renderedSince(before))
        played += r.duration;
    EXPECT_GT(static_cast<double>(played) / 1e9, 1.6) << "the audio stalled; " << requests();
    positionIsTheAudios("before the skips");

    ASSERT_NO_FATAL_FAILURE(skipAndLand(-15));
    ASSERT_NO_FATAL_FAILURE(skipAndLand(15));
    EXPECT_EQ(errors.text().find("lost the stream"), std::string::npos) << errors.text();

    // An outage of 5 s; then the stream must come back by itself.
    ASSERT_TRUE(server_->fail(form.outageStatus, 5));
    const auto failedAt = Clock::now();
    while (Clock::now() - failedAt < 5s)
        spin(100);
    const bool back = waitUntil(
        [&] {
            int64_t fresh = 0;
            for (const Rendered& r : renderedSince(before))
                fresh += r.at > failedAt + 5s ? r.duration : 0;
            return fresh >= 2'000'000'000;
        },
        40s);
    errors.restore();
    ASSERT_TRUE(back) << "no audio after the outage ended; " << requests() << "\nthe engine:\n" << errors.text();
    positionIsTheAudios("after the outage");
    EXPECT_EQ(player_->isPlaying(), true);
}

// souphttpsrc takes a body's size from Content-Length, which for a gzip-encoded body is the
// encoded size, and reads the decoded bytes against it: a playlist shorter than its gzip form (a
// master of one variant: 100 bytes, 118 encoded) ends "early", the source asks for the rest with
// a Range request, and a server that ignores Range fails it ("Server does not accept Range HTTP
// header"). Seen on 1.22.0 and 1.26.2 on both paths, whether `compress` is set or not; a server
// that sends gzip only when asked is not affected (souphttpsrc asks for identity).
const char* gzipBodyLongerThanItsText(const os::EnginePath&, std::pair<guint, guint> version)
{
    if (version.first == 1 && version.second <= 26)
        return "GStreamer's souphttpsrc (1.22 and 1.26 seen) fails a playlist whose unasked-for gzip form is "
               "longer than its text: it reads the decoded bytes against the encoded Content-Length";
    return nullptr;
}

// The ordinary form: FFmpeg's hls muxer with its defaults (2 s MPEG-TS segments, its PCR/PTS
// layout: audio 1.4 s after the stream's start, PCR on the audio), in a 30 s window.
const Form kForms[] = {
    { "ffmpeg_ts", { "--maker", "ffmpeg", "--container", "ts" } },
    // CMAF-style: fragmented MP4 behind EXT-X-MAP, version 7, PROGRAM-DATE-TIME; 32 kbit/s mono.
    { "ffmpeg_fmp4", { "--container", "fmp4", "--bitrate", "32", "--channels", "1" }, 404 },
    // GStreamer's packager: mpegtsmux's layout, 6 s segments, 44.1 kHz.
    { "hlssink2_ts",
        { "--maker", "gstreamer", "--segment", "6", "--window", "8", "--bitrate", "128", "--rate", "44100" } },
    { "version6_pdt", { "--version", "6" } },
    // A packager that has just (re)started: its list holds 3 segments and grows to 12.
    { "window_filling", { "--filling", "--window", "12" } },
    { "segments_6s_32k_mono_44k",
        { "--segment", "6", "--window", "8", "--bitrate", "32", "--channels", "1", "--rate", "44100" } },
    { "segments_10s_256k_stereo_48k", { "--segment", "10", "--window", "6", "--bitrate", "256" } },
    { "id3_in_ts", { "--id3", "--bitrate", "256", "--rate", "44100" } },
    { "redirects", { "--redirect" }, 404 },
    { "gzip_when_asked", { "--gzip", "asked" } },
    { "gzip_always", { "--gzip", "always" } },
    // The same behind redirects, whose relative variant leaves the master to the engine.
    { "gzip_always_master_to_engine", { "--gzip", "always", "--redirect" }, 503, gzipBodyLongerThanItsText },
    { "content_type_missing", { "--content-type", "missing" } },
    { "content_type_wrong", { "--content-type", "wrong" } },
    // A plain live playlist without rewind, as short as they come.
    { "live_3_segments", { "--window", "3" } },
    { "live_6_segments", { "--window", "6" } },
};

INSTANTIATE_TEST_SUITE_P(
    Forms, GstFormsTest, ::testing::ValuesIn(kForms), [](const auto& info) { return std::string(info.param.name); });

} // namespace
