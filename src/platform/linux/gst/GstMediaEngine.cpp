/*
 * Turns a URL into a player: the first open, or an earlier warm-up, readies GStreamer, then a
 * stream is built and handed to a player that joins the list shared with the engine. Volume
 * changes go to every player in that list, while position and seekable range are asked of its last
 * entry.
 */
#include "gst/GstMediaEngine.h"

#include "gst/EngineWarmUp.h"
#include "gst/GstPlayer.h"
#include "gst/GstStream.h"
#include "gst/SinkDescription.h"

#include "http/UserAgent.h"

#include <malloc.h>

#include <gst/gst.h>

#include <cstdio>

namespace orvane::os {

GstMediaEngine::GstMediaEngine(const std::string& audioSink)
    : audioSink_(audioSink)
    , players_(std::make_shared<PlayerList>())
{
    players_->engine = this;
}

void GstMediaEngine::warmUp()
{
    if (warm_)
        return;
    // Set before the work, so a second call returns at once.
    warm_ = true;
    path_ = startGStreamer();
    reaper_ = std::make_shared<PipelineReaper>();
    preloadPlayback(path_);

    if (!audioSink_.empty()) {
        std::string why;
        if (GstElement* sink = parseSink(audioSink_, why)) {
            // Made once to load its plugins and to know it works; each player makes its own.
            gst_object_unref(gst_object_ref_sink(sink));
        } else {
            std::fprintf(stderr,
                "orvanemenu: setting audioSink \"%s\" is not a usable GStreamer sink (%s); "
                "playing to the default output instead\n",
                audioSink_.c_str(), why.c_str());
            // Emptied, the setting sends both the preload below and every later stream to the
            // default output.
            audioSink_.clear();
        }
    }
    if (audioSink_.empty())
        preloadDefaultAudioSink();
    // Must follow all the loading above: features of plugins not loaded by now may be dropped.
    dropUnusedFeatures();
    malloc_trim(0);
}

const char* GstMediaEngine::userAgent()
{
    return kUserAgent;
}

GstMediaEngine::~GstMediaEngine()
{
    // A player may hold the list locked at this moment, so the back pointer is cleared too.
    players_->engine = nullptr;
    players_->alive.clear();
}

void GstMediaEngine::waitForDroppedPipelines()
{
    if (reaper_)
        reaper_->drain();
}

size_t GstMediaEngine::droppedPipelinesPending() const
{
    // Before warming up there is no reaper, hence nothing pending.
    return reaper_ ? reaper_->pending() : 0;
}

std::unique_ptr<MediaPlayer> GstMediaEngine::open(const std::string& url, const std::string& shownAs)
{
    // The URI check needs GStreamer initialised, and the stream needs path_ and reaper_ set.
    warmUp();
    std::unique_ptr<GstStream> stream;
    if (gst_uri_is_valid(url.c_str())) {
        // Each pipeline gets a sink of its own; the description is copied, so a stream may outlive
        // the engine.
        auto makeSink = [description = audioSink_]() -> GstElement* {
            if (description.empty())
                return gst_element_factory_make("autoaudiosink", nullptr);
            std::string why;
            return parseSink(description, why);
        };
        stream = std::make_unique<GstStream>(url, shownAs, path_, std::move(makeSink), reaper_);
        stream->setVolume(volume_);
    } else {
        std::fprintf(stderr, "orvanemenu: \"%s\" is not a URL GStreamer can open; nothing will play\n", shownAs.c_str());
    }
    // A rejected URL still yields a player, with a null stream. It joins the list in its
    // constructor, so the listeners told next already find it there.
    auto player = std::make_unique<GstPlayer>(std::move(stream), players_);
    if (onPlayersChanged)
        onPlayersChanged();
    return player;
}

void GstMediaEngine::setVolume(double volume)
{
    // Kept for players opened later, which start at this volume.
    volume_ = volume;
    for (GstPlayer* player : players_->alive)
        player->setVolume(volume);
}

std::optional<std::chrono::nanoseconds> GstMediaEngine::position() const
{
    if (players_->alive.empty())
        return std::nullopt;
    return players_->alive.back()->position();
}

std::optional<SeekableRange> GstMediaEngine::seekableRange() const
{
    if (players_->alive.empty())
        return std::nullopt;
    return players_->alive.back()->seekableRange();
}

} // namespace orvane::os
