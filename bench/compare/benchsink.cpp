// orvanebenchsink: a sink that discards audio in time with the clock (as `fakesink sync=true`)
// and tells the benchmark when sound would be heard. At the first buffer rendered after the sink
// starts, and after every flush (a seek), it appends one line to $ORVANE_BENCH_SINK_LOG (or
// standard error):
//   <pid> <event> <CLOCK_MONOTONIC ns> <stream time ns> <stream time of the last buffer before> <element>
// where event is "preroll" (first buffer arrived, pipeline still paused) or "render" (first
// buffer played). Stream times are -1 when not known. Nothing else is written while playing.
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

struct BenchSink {
    GstBaseSink parent;
    gboolean awaitingPreroll;
    gboolean awaitingRender;
    gint64 lastStreamTime;
};

struct BenchSinkClass {
    GstBaseSinkClass parentClass;
};

GstBaseSinkClass* parentClass = nullptr;
int logFd = -1;

int64_t monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int openLog()
{
    const char* path = std::getenv("ORVANE_BENCH_SINK_LOG");
    if (path == nullptr || *path == '\0')
        return STDERR_FILENO;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return fd >= 0 ? fd : STDERR_FILENO;
}

gint64 streamTime(GstBaseSink* sink, GstBuffer* buffer)
{
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || sink->segment.format != GST_FORMAT_TIME)
        return -1;
    const guint64 time = gst_segment_to_stream_time(&sink->segment, GST_FORMAT_TIME, pts);
    return GST_CLOCK_TIME_IS_VALID(time) ? gint64(time) : -1;
}

void report(BenchSink* self, const char* event, gint64 time)
{
    const int64_t now = monotonicNs();
    char line[256];
    gchar* name = gst_object_get_name(GST_OBJECT(self));
    const int n = std::snprintf(line, sizeof line, "%d %s %" PRId64 " %" G_GINT64_FORMAT " %" G_GINT64_FORMAT " %s\n",
        int(getpid()), event, now, time, self->lastStreamTime, name ? name : "?");
    g_free(name);
    // One write per line with O_APPEND: lines from several processes never interleave.
    if (n > 0 && write(logFd, line, size_t(n)) < 0) {
    }
}

GType benchSinkGetType();

BenchSink* cast(gpointer object)
{
    return reinterpret_cast<BenchSink*>(object);
}

gboolean start(GstBaseSink* sink)
{
    BenchSink* self = cast(sink);
    self->awaitingPreroll = TRUE;
    self->awaitingRender = TRUE;
    self->lastStreamTime = -1;
    return TRUE;
}

GstFlowReturn preroll(GstBaseSink* sink, GstBuffer* buffer)
{
    BenchSink* self = cast(sink);
    if (self->awaitingPreroll) {
        self->awaitingPreroll = FALSE;
        report(self, "preroll", streamTime(sink, buffer));
    }
    return GST_FLOW_OK;
}

GstFlowReturn render(GstBaseSink* sink, GstBuffer* buffer)
{
    BenchSink* self = cast(sink);
    const gint64 time = streamTime(sink, buffer);
    if (self->awaitingRender) {
        self->awaitingRender = FALSE;
        report(self, "render", time);
    }
    self->lastStreamTime = time;
    return GST_FLOW_OK;
}

gboolean event(GstBaseSink* sink, GstEvent* event)
{
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
        BenchSink* self = cast(sink);
        self->awaitingPreroll = TRUE;
        self->awaitingRender = TRUE;
    }
    return parentClass->event(sink, event);
}

void classInit(gpointer klass, gpointer)
{
    parentClass = static_cast<GstBaseSinkClass*>(g_type_class_peek_parent(klass));
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    static GstStaticPadTemplate sinkTemplate
        = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_set_static_metadata(elementClass, "Benchmark sink", "Sink/Audio",
        "Discards buffers in time with the clock and reports the first one after a start or a flush",
        "OrvaneMenu benchmarks");
    auto* sinkClass = GST_BASE_SINK_CLASS(klass);
    sinkClass->start = start;
    sinkClass->preroll = preroll;
    sinkClass->render = render;
    sinkClass->event = event;
}

void instanceInit(GTypeInstance* instance, gpointer)
{
    BenchSink* self = cast(instance);
    self->lastStreamTime = -1;
    gst_base_sink_set_sync(GST_BASE_SINK(instance), TRUE);
}

GType benchSinkGetType()
{
    static GType type = 0;
    if (type == 0) {
        const GTypeInfo info { sizeof(BenchSinkClass), nullptr, nullptr, classInit, nullptr, nullptr,
            sizeof(BenchSink), 0, instanceInit, nullptr };
        type = g_type_register_static(GST_TYPE_BASE_SINK, "OrvaneBenchSink", &info, GTypeFlags(0));
    }
    return type;
}

gboolean pluginInit(GstPlugin* plugin)
{
    logFd = openLog();
    return gst_element_register(plugin, "orvanebenchsink", GST_RANK_NONE, benchSinkGetType());
}

} // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, orvanebenchsink,
    "Sink for the OrvaneMenu benchmarks", pluginInit, "0.1", "LGPL", "orvanemenu", "https://localhost/")
