#include "http/SoupBodyCap.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>

namespace orvane::os {

// Where the bytes go: every answer of libsoup 3 is read through one stream type,
// SoupClientInputStream, which libsoup makes for each request over the message's body stream with
// the session's content decoders already below it (soup_session_setup_message_body_input_stream
// wraps the raw body before soup_client_input_stream_new wraps the result, on HTTP/1 and HTTP/2
// alike, libsoup 3.0 to 3.6). GStreamer's HTTP source reads it with g_input_stream_read_async()
// on its session's thread, hlsdemux2's download helper with g_input_stream_read_all_async() on
// its transfer thread, our own client with g_input_stream_read_bytes_async() on the main thread:
// GIO runs an asynchronous read of a pollable stream through the stream's read_nonblocking, and a
// blocking read (or an asynchronous one on a stream that cannot poll, in a worker thread) through
// its class's read_fn. Both are wrapped here, for every answer of the process, so both engine
// paths are capped in this one place (hlsdemux2 fetches through no GStreamer element at all).
//
// Measured without the cap, a bare playbin on GStreamer 1.22 playing a segment that never ends
// grew by 95 MiB in 30 s when the segment repeated (timestamps jumping back blind the queues' time
// limits; heaptrack: 51 MB in 59 of souphttpsrc's buffers), playbin3 by 50 MiB with one whose
// timestamps ran on. Capping each request alone still let a pipeline of the older hlsdemux fetch
// a dozen fragments of the cap's worth before it failed (20-35 MiB resident); so a session that
// passed a cap fails every later request at once, and the pipeline fails at its first.
namespace {

constexpr const char* kAnswerStreamType = "SoupClientInputStream";

enum class Kind : int { Unknown, Playlist, Other };

// What one request has read so far, kept on its message, so a resend (GStreamer's HTTP source
// resends the same message to resume after a failed read) counts on from there.
struct BodyCount {
    std::atomic<std::size_t> bytes { 0 };
    std::atomic<Kind> kind { Kind::Unknown };
    // The session that sent it, which a body past its cap marks.
    GWeakRef session;

    explicit BodyCount(SoupSession* sender) { g_weak_ref_init(&session, sender); }
    ~BodyCount() { g_weak_ref_clear(&session); }
};

GQuark capPassedKey()
{
    static const GQuark key = g_quark_from_static_string("orvane-body-cap-passed");
    return key;
}

GQuark countKey()
{
    static const GQuark key = g_quark_from_static_string("orvane-body-count");
    return key;
}

GQuark exemptKey()
{
    static const GQuark key = g_quark_from_static_string("orvane-body-cap-exempt");
    return key;
}

using ReadFunction = gssize (*)(GInputStream*, void*, gsize, GCancellable*, GError**);
using ReadNonblockingFunction = gssize (*)(GPollableInputStream*, void*, gsize, GError**);
std::atomic<ReadFunction> libsoupRead { nullptr };
std::atomic<ReadNonblockingFunction> libsoupReadNonblocking { nullptr };

bool isPlaylistType(const char* contentType)
{
    if (contentType == nullptr)
        return false;
    for (const char* type :
        { "application/vnd.apple.mpegurl", "application/x-mpegurl", "audio/mpegurl", "audio/x-mpegurl" }) {
        if (g_ascii_strcasecmp(contentType, type) == 0)
            return true;
    }
    return false;
}

bool hasPlaylistPath(SoupMessage* message)
{
    GUri* uri = soup_message_get_uri(message);
    const std::string_view path = uri != nullptr ? g_uri_get_path(uri) : "";
    return path.ends_with(".m3u8") || path.ends_with(".m3u");
}

// Whether `data`, the first bytes of a body, start (or may start, when fewer came) a playlist:
// "#EXTM3U" must open every HLS playlist, and no segment's first byte is '#'.
bool startsPlaylist(const char* data, std::size_t size)
{
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    constexpr std::string_view kTag = "#EXTM3U";
    std::string_view head(data, size);
    if (head.starts_with(kBom))
        head.remove_prefix(kBom.size());
    head = head.substr(0, kTag.size());
    return !head.empty() && kTag.starts_with(head);
}

Kind kindOf(SoupMessage* message, const void* data, gssize size)
{
    const char* contentType
        = soup_message_headers_get_content_type(soup_message_get_response_headers(message), nullptr);
    if (isPlaylistType(contentType) || hasPlaylistPath(message)
        || startsPlaylist(static_cast<const char*>(data), static_cast<std::size_t>(size)))
        return Kind::Playlist;
    return Kind::Other;
}

// The count of the request `stream` answers, or none when it is not capped. Looked up once per
// stream: the stream holds its message, which holds the count.
BodyCount* countOf(GInputStream* stream)
{
    constexpr const char* kCached = "orvane-body-count-cached";
    gpointer cached = g_object_get_data(G_OBJECT(stream), kCached);
    if (cached != nullptr)
        return cached == stream ? nullptr : static_cast<BodyCount*>(cached);
    SoupMessage* message = nullptr;
    g_object_get(stream, "message", &message, nullptr);
    auto* count
        = message != nullptr ? static_cast<BodyCount*>(g_object_get_qdata(G_OBJECT(message), countKey())) : nullptr;
    g_clear_object(&message);
    // The stream itself stands for "none": data of null would look it up again.
    g_object_set_data(G_OBJECT(stream), kCached, count != nullptr ? static_cast<gpointer>(count) : stream);
    return count;
}

void setTooLarge(GError** error, Kind kind)
{
    constexpr std::size_t kMiB = 1024 * 1024;
    if (kind == Kind::Playlist)
        g_set_error(error, G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE,
            "a playlist larger than %zu KiB, longer than any playlist can be", kPlaylistCapBytes / 1024);
    else
        g_set_error(error, G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE,
            "an answer larger than %zu MiB, more than any segment of audio can be", kOtherCapBytes / kMiB);
}

// Counts what a read brought; false (and the error set) once the request's body has passed its cap.
bool withinCap(GInputStream* stream, BodyCount* count, const void* data, gssize size, GError** error)
{
    Kind kind = count->kind.load(std::memory_order_relaxed);
    if (kind == Kind::Unknown) {
        SoupMessage* message = nullptr;
        g_object_get(stream, "message", &message, nullptr);
        kind = message != nullptr ? kindOf(message, data, size) : Kind::Other;
        g_clear_object(&message);
        count->kind.store(kind, std::memory_order_relaxed);
    }
    const std::size_t cap = kind == Kind::Playlist ? kPlaylistCapBytes : kOtherCapBytes;
    const std::size_t total = count->bytes.fetch_add(static_cast<std::size_t>(size), std::memory_order_relaxed)
        + static_cast<std::size_t>(size);
    if (total <= cap)
        return true;
    // Every later answer of this session fails as this one did (see onRequestQueued).
    if (GObject* session = static_cast<GObject*>(g_weak_ref_get(&count->session))) {
        g_object_set_qdata(session, capPassedKey(), GINT_TO_POINTER(static_cast<int>(kind)));
        g_object_unref(session);
    }
    setTooLarge(error, kind);
    return false;
}

bool alreadyOver(BodyCount* count, GError** error)
{
    const Kind kind = count->kind.load(std::memory_order_relaxed);
    const std::size_t cap = kind == Kind::Playlist ? kPlaylistCapBytes : kOtherCapBytes;
    if (kind == Kind::Unknown || count->bytes.load(std::memory_order_relaxed) <= cap)
        return false;
    setTooLarge(error, kind);
    return true;
}

gssize readCapped(GInputStream* stream, void* buffer, gsize size, GCancellable* cancellable, GError** error)
{
    BodyCount* count = countOf(stream);
    if (count != nullptr && alreadyOver(count, error))
        return -1;
    const gssize read = libsoupRead.load()(stream, buffer, size, cancellable, error);
    if (read > 0 && count != nullptr && !withinCap(stream, count, buffer, read, error))
        return -1;
    return read;
}

gssize readNonblockingCapped(GPollableInputStream* stream, void* buffer, gsize size, GError** error)
{
    BodyCount* count = countOf(G_INPUT_STREAM(stream));
    if (count != nullptr && alreadyOver(count, error))
        return -1;
    const gssize read = libsoupReadNonblocking.load()(stream, buffer, size, error);
    if (read > 0 && count != nullptr && !withinCap(G_INPUT_STREAM(stream), count, buffer, read, error))
        return -1;
    return read;
}

std::mutex wrapMutex;
bool classWrapped = false;
bool interfaceWrapped = false;

// Called with the answer stream's class past its class_init, as it is made (GLib initialises a
// class's interfaces after class_init and before any instance) or later.
void wrapAnswerStream(GType type, GPollableInputStreamInterface* pollable)
{
    std::lock_guard lock(wrapMutex);
    if (!classWrapped) {
        // Kept for the life of the process, as the wrapper is. While the class is being made,
        // this is GLib's recursive reference, which hands back the class as it stands.
        auto* streamClass = static_cast<GInputStreamClass*>(g_type_class_ref(type));
        libsoupRead.store(streamClass->read_fn);
        g_atomic_pointer_set(&streamClass->read_fn, &readCapped);
        classWrapped = true;
    }
    if (!interfaceWrapped && pollable != nullptr) {
        libsoupReadNonblocking.store(pollable->read_nonblocking);
        g_atomic_pointer_set(&pollable->read_nonblocking, &readNonblockingCapped);
        interfaceWrapped = true;
    }
}

// GLib calls it after it initialises any interface of any class.
void onInterfaceInitialised(gpointer, gpointer interface)
{
    auto* vtable = static_cast<GTypeInterface*>(interface);
    if (vtable->g_type != G_TYPE_POLLABLE_INPUT_STREAM
        || std::strcmp(g_type_name(vtable->g_instance_type), kAnswerStreamType) != 0)
        return;
    wrapAnswerStream(vtable->g_instance_type, static_cast<GPollableInputStreamInterface*>(interface));
}

gboolean onRequestQueued(GSignalInvocationHint*, guint count, const GValue* values, gpointer)
{
    if (count < 2)
        return TRUE;
    auto* session = static_cast<SoupSession*>(g_value_get_object(&values[0]));
    auto* message = static_cast<SoupMessage*>(g_value_get_object(&values[1]));
    if (session == nullptr || message == nullptr || g_object_get_qdata(G_OBJECT(session), exemptKey()) != nullptr)
        return TRUE;
    // A resend keeps the count it has.
    auto* body = static_cast<BodyCount*>(g_object_get_qdata(G_OBJECT(message), countKey()));
    if (body == nullptr) {
        body = new BodyCount(session);
        g_object_set_qdata_full(
            G_OBJECT(message), countKey(), body, [](gpointer count) { delete static_cast<BodyCount*>(count); });
    }
    // A session belongs to one pipeline (GStreamer's HTTP sources share theirs through the
    // pipeline, hlsdemux2 has one per demuxer). Once an answer of it passed its cap, the stream is
    // broken and the engine makes it anew: the demuxer's further tries (the same fragment again,
    // the next ones, which such a server sends endless too) fail at their first read instead of
    // each bringing the cap's worth again, which the pipeline's queues held (measured: a dozen
    // fragment requests a pipeline with the older hlsdemux, 20 MiB resident and more).
    if (gpointer passed = g_object_get_qdata(G_OBJECT(session), capPassedKey())) {
        const auto kind = static_cast<Kind>(GPOINTER_TO_INT(passed));
        body->kind.store(kind, std::memory_order_relaxed);
        body->bytes.store((kind == Kind::Playlist ? kPlaylistCapBytes : kOtherCapBytes) + 1, std::memory_order_relaxed);
    }
    return TRUE;
}

} // namespace

void capSoupBodies()
{
    // Every client calls it, on the main thread; the first call caps the process and marks the
    // libsoup type it hooked, so a copy of this code linked elsewhere (a test, a benchmark)
    // installs nothing twice either.
    const GQuark installed = g_quark_from_static_string("orvane-soup-body-cap");
    if (g_type_get_qdata(SOUP_TYPE_SESSION, installed) != nullptr)
        return;
    g_type_set_qdata(SOUP_TYPE_SESSION, installed, GINT_TO_POINTER(1));
    // The answer stream's type is private to libsoup and made with the process's first answer.
    const GType type = g_type_from_name(kAnswerStreamType);
    if (type != 0 && g_type_class_peek(type) != nullptr) {
        auto* pollable = static_cast<GPollableInputStreamInterface*>(
            g_type_interface_peek(g_type_class_peek(type), G_TYPE_POLLABLE_INPUT_STREAM));
        wrapAnswerStream(type, pollable);
    } else {
        g_type_add_interface_check(nullptr, onInterfaceInitialised);
    }
    // Signals exist once their class does; the reference is kept, as the hook is.
    g_type_class_ref(SOUP_TYPE_SESSION);
    g_signal_add_emission_hook(
        g_signal_lookup("request-queued", SOUP_TYPE_SESSION), 0, onRequestQueued, nullptr, nullptr);
}

void exemptFromBodyCap(SoupSession* session)
{
    g_object_set_qdata(G_OBJECT(session), exemptKey(), GINT_TO_POINTER(1));
}

} // namespace orvane::os
