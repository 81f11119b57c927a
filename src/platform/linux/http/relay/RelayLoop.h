#pragma once
// The relay's insides, shared by its files: the loop on the relay's own thread (LoopbackRelay.cpp)
// and one engine request on its way upstream and back (RelayTransfer.cpp).
#include "http/UserAgent.h"
#include "http/relay/LoopbackRelay.h"

#include <libsoup/soup.h>

#include <string>
#include <unordered_set>

namespace orvane::os::relay {

// Upstream, without an answer byte for this long a request fails, as GStreamer's HTTP source's
// own default (15 s) would have failed it.
inline constexpr unsigned kUpstreamTimeoutSeconds = 15;
// The engine's requests of an old pipeline being stopped and of the new one meet upstream.
inline constexpr int kUpstreamConnectionsPerHost = 6;
// One read upstream, and one chunk toward the engine: the next is read only once the engine has
// taken this one, so a slow reader holds up the download rather than filling the relay's memory.
inline constexpr gsize kChunkBytes = 64 * 1024;
// A session whose answer passed a body cap fails every later request (SoupBodyCap.h), so the
// pipeline that met the endless body fails at once; the next stream gets a new session, this
// long after, when the engine asks for the stream's first playlist again.
inline constexpr gint64 kSpoiledSessionUs = 3'000'000;

inline constexpr const char* kPlaylistType = "application/vnd.apple.mpegurl";

inline SoupSession* newUpstreamSession()
{
    return soup_session_new_with_options("user-agent", kUserAgent, "timeout", kUpstreamTimeoutSeconds,
        "max-conns-per-host", kUpstreamConnectionsPerHost, static_cast<const char*>(nullptr));
}

inline bool isKept(ReferenceKind kind)
{
    return kind == ReferenceKind::Segment || kind == ReferenceKind::InitSection;
}

} // namespace orvane::os::relay

namespace orvane::os {

struct LoopbackRelay::Loop {
    LoopbackRelay& relay;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    SoupServer* server = nullptr;
    SoupSession* session = nullptr;
    gint64 spoiledAt = 0;
    std::unordered_set<Transfer*> transfers;

    explicit Loop(LoopbackRelay& owner)
        : relay(owner)
    {
    }
    ~Loop()
    {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    int listen();
    void serve();
    void shutDown();
    static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);
    void handle(SoupServerMessage* message, const char* path);
};

// One request of the engine that goes upstream, from the request to the end of both sides. It
// frees itself once the engine's side has finished and no operation of its own is pending.
struct LoopbackRelay::Transfer {
    Loop& loop;
    RelayRoutes::Route route;
    SoupServerMessage* client;
    SoupMessage* upstream = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    GInputStream* body = nullptr;
    // Whether the segment may be kept (a whole one, asked for without a range), and what of it came.
    bool keeping = false;
    std::string kept;
    // A playlist is read whole and rewritten; anything else passes through in chunks.
    bool playlist = false;
    std::string contentType;
    bool pending = false;
    bool clientFinished = false;
    bool answered = false;
    // The upstream body has ended (or was cut): nothing more is read.
    bool ended = false;

    Transfer(Loop& owner, RelayRoutes::Route r, SoupServerMessage* message)
        : loop(owner)
        , route(std::move(r))
        , client(static_cast<SoupServerMessage*>(g_object_ref(message)))
    {
        loop.transfers.insert(this);
    }
    ~Transfer()
    {
        loop.transfers.erase(this);
        g_signal_handlers_disconnect_by_data(client, this);
        g_cancellable_cancel(cancellable);
        g_clear_object(&body);
        g_clear_object(&upstream);
        g_object_unref(cancellable);
        g_object_unref(client);
    }

    void start();
    void freeIfDone()
    {
        if (clientFinished && !pending)
            delete this;
    }
    // Answers with `status` and no body.
    void fail(guint status)
    {
        answered = true;
        soup_server_message_set_status(client, status, nullptr);
        soup_server_message_unpause(client);
    }
    // A playlist whose server fails is answered with the one served before while the engine
    // reads before its end (HeldPlaylists.h); anything else fails with `status`.
    void failOrHold(guint status)
    {
        if (playlist) {
            if (auto text = loop.relay.standIn(route)) {
                answered = true;
                soup_server_message_set_status(client, SOUP_STATUS_OK, nullptr);
                soup_server_message_set_response(client, relay::kPlaylistType, SOUP_MEMORY_COPY, text->data(), text->size());
                soup_server_message_unpause(client);
                return;
            }
        }
        fail(status);
    }
    // Cuts the engine's connection, so a body cut upstream is an error on its side too.
    void cut()
    {
        answered = true;
        ended = true;
        if (GSocket* socket = soup_server_message_get_socket(client))
            g_socket_shutdown(socket, TRUE, TRUE, nullptr);
        soup_server_message_unpause(client);
    }
    void readMore();
    static void onFinished(SoupServerMessage*, gpointer self);
    static void onWroteChunk(SoupServerMessage*, gpointer self);
    static void onSent(GObject* session, GAsyncResult* result, gpointer self);
    static void onRead(GObject* stream, GAsyncResult* result, gpointer self);
    void onHeaders();
    void onEnd();
};

} // namespace orvane::os
