#include "gst/GstMediaEngine.h"

#include "gst/EnginePath.h"
#include "gst/GstStream.h"
#include "gst/MainContextTimer.h"

#include "core/UserAgent.h"

#include <malloc.h>

#include <gst/gst.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace orvane::os {

namespace {

// Everything between an HLS URL and the speaker, for each way of playing. Loading a plugin the
// first time it is used costs tens of milliseconds, which belong to start-up rather than to the
// first click.
constexpr const char* kPlaybin3Elements[] = {
    "playbin3",
    "uridecodebin3",
    "urisourcebin",
    "decodebin3",
    "parsebin",
    "hlsdemux2",
    "multiqueue",
};
constexpr const char* kPlaybinElements[] = {
    "playbin",
    "uridecodebin",
    "decodebin",
    "hlsdemux",
    "multiqueue",
};
constexpr const char* kCommonElements[] = {
    "typefind",
    "souphttpsrc",
    "tsdemux",
    "aacparse",
    "queue2",
    "playsink",
    "audioconvert",
    "audioresample",
    "volume",
    "autoaudiosink",
    "fakesink",
};

// AAC decoders, best first. faad decodes the stations' AAC (LC and HE) as well as libav's decoder,
// but loading libav costs some 30 MB of resident memory and 100 ms at start-up, and a tray player
// is resident all day; bench/playback shows the difference.
constexpr const char* kAacDecoders[] = { "faad", "avdec_aac" };
// How long after the last dropped player its memory is handed back to the system.
constexpr int kTrimDelayMs = 2000;

void preloadElement(const char* name)
{
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory)
        return;
    if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
        gst_object_unref(loaded);
    gst_object_unref(factory);
}

// Loads the first AAC decoder present and ranks it above the others, so decodebin3 picks it.
void preferAacDecoder()
{
    for (const char* name : kAacDecoders) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory)
            continue;
        if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))) {
            gst_plugin_feature_set_rank(loaded, GST_RANK_PRIMARY + 100);
            gst_object_unref(loaded);
        }
        gst_object_unref(factory);
        return;
    }
}

// playbin pairs every decoder with every sink of the same kind, the video ones too, for each new
// pipeline before it picks the demuxer: with Debian's plugin sets some 20 ms of every station's start.
// Video, images and subtitles are never played here (the flags ask for audio only), so their
// decoders, parsers and sinks are left out of the choice and of that pairing.
void leaveVideoOutOfAutoplugging()
{
    constexpr GstElementFactoryListType kinds = GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_PARSER
        | GST_ELEMENT_FACTORY_TYPE_DEPAYLOADER | GST_ELEMENT_FACTORY_TYPE_SINK;
    GList* factories = gst_element_factory_list_get_elements(kinds | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO
            | GST_ELEMENT_FACTORY_TYPE_MEDIA_IMAGE | GST_ELEMENT_FACTORY_TYPE_MEDIA_SUBTITLE,
        GST_RANK_MARGINAL);
    for (GList* item = factories; item; item = item->next) {
        auto* factory = GST_ELEMENT_FACTORY(item->data);
        if (!gst_element_factory_list_is_type(factory, kinds | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO))
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
    }
    gst_plugin_feature_list_free(factories);
}

// The HLS type finder lives in a plugin of its own, loaded when the first playlist arrives otherwise.
void preloadTypeFinder(const char* name)
{
    if (GstPluginFeature* finder = gst_registry_find_feature(gst_registry_get(), name, GST_TYPE_TYPE_FIND_FACTORY)) {
        if (GstPluginFeature* loaded = gst_plugin_feature_load(finder))
            gst_object_unref(loaded);
        gst_object_unref(finder);
    }
}

// autoaudiosink chooses the best-ranked audio sink only when it starts; load that one now.
void preloadDefaultAudioSink()
{
    GList* sinks = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_SINK | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_MARGINAL);
    sinks = g_list_sort(sinks, gst_plugin_feature_rank_compare_func);
    if (sinks) {
        if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(sinks->data)))
            gst_object_unref(loaded);
    }
    gst_plugin_feature_list_free(sinks);
}

// Whether decodebin could ever pick `factory` for an audio stream: audio decoders, parsers,
// depayloaders and sinks, and the container demuxers, whose class names no medium.
bool mayCarryAudio(GstElementFactory* factory)
{
    constexpr GstElementFactoryListType kAutoplugged = GST_ELEMENT_FACTORY_TYPE_DECODER
        | GST_ELEMENT_FACTORY_TYPE_PARSER | GST_ELEMENT_FACTORY_TYPE_DEPAYLOADER | GST_ELEMENT_FACTORY_TYPE_SINK;
    if (gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)) < GST_RANK_MARGINAL)
        return false;
    return gst_element_factory_list_is_type(factory, kAutoplugged | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO)
        || gst_element_factory_list_is_type(factory, GST_ELEMENT_FACTORY_TYPE_DEMUXER);
}

// GStreamer keeps an object for every feature of every installed plugin from gst_init on: with
// Debian's plugin sets some 1,600 features and 2 MB of heap, the largest single part of what the
// process held while playing (heaptrack). Once everything the engine plays through is loaded,
// what it can never use is dropped from the registry: what decodebin could still pick for audio
// stays (another codec or container on a station), and so do the type finders, all loaded
// plugins' features (the configured sink's among them) and every audio sink (autoaudiosink falls
// back to the next one when the first cannot open its device). Some 1,100 element factories go;
// the space they leave is reused by the pipelines (one malloc arena, see main.cpp).
void dropUnusedFeatures()
{
    GstRegistry* registry = gst_registry_get();
    // Every kind of feature: gst_registry_get_feature_list() takes one exact type.
    const auto any = [](GstPluginFeature*, gpointer) -> gboolean { return TRUE; };
    GList* features = gst_registry_feature_filter(registry, any, FALSE, nullptr);
    for (GList* item = features; item; item = item->next) {
        auto* feature = GST_PLUGIN_FEATURE(item->data);
        GstPlugin* plugin = gst_plugin_feature_get_plugin(feature);
        const bool loaded = plugin && gst_plugin_is_loaded(plugin);
        if (plugin)
            gst_object_unref(plugin);
        bool keep = loaded || GST_IS_TYPE_FIND_FACTORY(feature) || GST_IS_DYNAMIC_TYPE_FACTORY(feature);
        if (!keep && GST_IS_ELEMENT_FACTORY(feature))
            keep = mayCarryAudio(GST_ELEMENT_FACTORY(feature));
        if (!keep)
            gst_registry_remove_feature(registry, feature);
    }
    gst_plugin_feature_list_free(features);
    // The registry's cached factory list still holds the dropped ones until it is next asked for.
    gst_plugin_feature_list_free(gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_ANY, GST_RANK_NONE));
}

// A sink bin for `description`, or none with the reason in `why`.
GstElement* parseSink(const std::string& description, std::string& why)
{
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (!bin) {
        why = error ? error->message : "it does not parse";
        g_clear_error(&error);
        return nullptr;
    }
    g_clear_error(&error);
    GstPad* input = gst_element_get_static_pad(bin, "sink");
    if (!input) {
        gst_object_unref(gst_object_ref_sink(bin));
        why = "it has no audio input";
        return nullptr;
    }
    gst_object_unref(input);
    return bin;
}

void nameHttpSource(GObject*, GstClockTime, GstElement* element)
{
    GObjectClass* type = G_OBJECT_GET_CLASS(element);
    if (g_object_class_find_property(type, "user-agent") && g_object_class_find_property(type, "location"))
        g_object_set(element, "user-agent", GstMediaEngine::userAgent(), nullptr);
}

// Every HTTP source GStreamer makes in this process gets the player's User-Agent as it is made.
// A pipeline's "deep-element-added" misses some: the older hlsdemux reloads its playlists through
// a source of its own that is never added to any bin. A tracer's "element-new" hook sees them all.
void nameEveryHttpSource()
{
    static GstTracer* tracer = nullptr;
    if (tracer)
        return;
    const GType type = g_type_register_static_simple(GST_TYPE_TRACER, "OrvaneUserAgentTracer", sizeof(GstTracerClass),
        nullptr, sizeof(GstTracer), nullptr, GTypeFlags(0));
    // Kept for the life of the process, as the hook is.
    tracer = GST_TRACER(gst_object_ref_sink(g_object_new(type, nullptr)));
    gst_tracing_register_hook(tracer, "element-new", G_CALLBACK(nameHttpSource));
}

} // namespace

// The players alive, oldest first; shared with them so a player can leave the list and tell
// the engine's listeners without outliving it.
struct GstMediaEngine::Players {
    GstMediaEngine* engine = nullptr;
    std::vector<MediaPlayer*> alive;
    // A dropped pipeline leaves its streaming threads' memory free but mapped in their arenas;
    // handing it back a little later keeps a day of station switching from growing the process.
    // At most one trim per interval, however fast the user switches.
    MainContextTimer trimTimer { [] { malloc_trim(0); } };
};

namespace {

class GstPlayer final : public MediaPlayer {
public:
    // `stream` is null for a URL GStreamer cannot open: such a player never plays.
    GstPlayer(std::unique_ptr<GstStream> stream, const std::shared_ptr<GstMediaEngine::Players>& players)
        : stream_(std::move(stream))
        , players_(players)
    {
        players->alive.push_back(this);
    }

    ~GstPlayer() override
    {
        // Silence first: the pipeline stops and is released with the stream.
        stream_.reset();
        if (auto players = players_.lock()) {
            std::erase(players->alive, this);
            if (!players->trimTimer.isActive())
                players->trimTimer.start(kTrimDelayMs);
            if (players->engine && players->engine->onPlayersChanged)
                players->engine->onPlayersChanged();
        }
    }

    void play() override
    {
        playing_ = true;
        if (stream_)
            stream_->setPlaying(true);
    }

    void pause() override
    {
        playing_ = false;
        if (stream_)
            stream_->setPlaying(false);
    }

    bool isPlaying() const override { return playing_; }
    void setVolume(double volume)
    {
        if (stream_)
            stream_->setVolume(volume);
    }

    std::optional<std::chrono::nanoseconds> position() const override
    {
        const auto position = stream_ ? stream_->positionNs() : std::nullopt;
        if (!position)
            return std::nullopt;
        return std::chrono::nanoseconds(*position);
    }

    std::optional<SeekableRange> seekableRange() const override
    {
        const auto range = stream_ ? stream_->seekableRangeNs() : std::nullopt;
        if (!range)
            return std::nullopt;
        return SeekableRange { std::chrono::nanoseconds(range->first), std::chrono::nanoseconds(range->second) };
    }

    void seek(std::chrono::nanoseconds target) override
    {
        if (!stream_)
            return;
        const std::chrono::nanoseconds position(stream_->seek(target.count()));
        if (auto players = players_.lock(); players && players->engine && players->engine->onSeeked)
            players->engine->onSeeked(position);
    }

private:
    std::unique_ptr<GstStream> stream_;
    std::weak_ptr<GstMediaEngine::Players> players_;
    bool playing_ = false;
};

} // namespace

GstMediaEngine::GstMediaEngine(const std::string& audioSink)
    : audioSink_(audioSink)
    , players_(std::make_shared<Players>())
{
    players_->engine = this;
}

void GstMediaEngine::warmUp()
{
    if (warm_)
        return;
    warm_ = true;
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    nameEveryHttpSource();
    reaper_ = std::make_shared<PipelineReaper>();
    guint major = 0;
    guint minor = 0;
    guint micro = 0;
    guint nano = 0;
    gst_version(&major, &minor, &micro, &nano);
    std::string problem;
    const char* forced = std::getenv(kPlaybinVariable);
    path_ = chooseEnginePath(major, minor, forced ? std::optional<std::string>(forced) : std::nullopt, problem);
    if (!problem.empty())
        std::fprintf(stderr, "orvanemenu: %s\n", problem.c_str());
    if (path_.isPlaybin3()) {
        for (const char* name : kPlaybin3Elements)
            preloadElement(name);
    } else {
        for (const char* name : kPlaybinElements)
            preloadElement(name);
        // Leave hlsdemux2 out of decodebin's choice as well.
        if (GstElementFactory* factory = gst_element_factory_find("hlsdemux2")) {
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
            gst_object_unref(factory);
        }
    }
    for (const char* name : kCommonElements)
        preloadElement(name);
    preloadTypeFinder("application/x-hls");
    preferAacDecoder();
    leaveVideoOutOfAutoplugging();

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
            audioSink_.clear();
        }
    }
    if (audioSink_.empty())
        preloadDefaultAudioSink();
    dropUnusedFeatures();
    malloc_trim(0);
}

const char* GstMediaEngine::userAgent()
{
    return kUserAgent;
}

GstMediaEngine::~GstMediaEngine()
{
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
    return reaper_ ? reaper_->pending() : 0;
}

std::unique_ptr<MediaPlayer> GstMediaEngine::open(const std::string& url)
{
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
        stream = std::make_unique<GstStream>(url, path_, std::move(makeSink), reaper_);
        stream->setVolume(volume_);
    } else {
        std::fprintf(stderr, "orvanemenu: \"%s\" is not a URL GStreamer can open; nothing will play\n", url.c_str());
    }
    auto player = std::make_unique<GstPlayer>(std::move(stream), players_);
    if (onPlayersChanged)
        onPlayersChanged();
    return player;
}

void GstMediaEngine::setVolume(double volume)
{
    volume_ = volume;
    // Every player on the list is a GstPlayer: each adds itself.
    for (MediaPlayer* player : players_->alive)
        static_cast<GstPlayer*>(player)->setVolume(volume);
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
