#include "gst/EngineWarmUp.h"

#include "http/UserAgent.h"

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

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

void nameHttpSource(GObject*, GstClockTime, GstElement* element)
{
    GObjectClass* type = G_OBJECT_GET_CLASS(element);
    if (g_object_class_find_property(type, "user-agent") && g_object_class_find_property(type, "location"))
        g_object_set(element, "user-agent", kUserAgent, nullptr);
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

EnginePath startGStreamer()
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    nameEveryHttpSource();
    guint major = 0;
    guint minor = 0;
    guint micro = 0;
    guint nano = 0;
    gst_version(&major, &minor, &micro, &nano);
    std::string problem;
    const char* forced = std::getenv(kPlaybinVariable);
    EnginePath path
        = chooseEnginePath(major, minor, forced ? std::optional<std::string>(forced) : std::nullopt, problem);
    if (!problem.empty())
        std::fprintf(stderr, "orvanemenu: %s\n", problem.c_str());
    return path;
}

void preloadPlayback(const EnginePath& path)
{
    if (path.isPlaybin3()) {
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
}

// autoaudiosink chooses the best-ranked audio sink only when it starts.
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

} // namespace orvane::os
