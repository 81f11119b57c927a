#include "relay/LoopbackRelay.h"

#include "http/UserAgent.h"
#include "relay/PlaylistRewriter.h"
#include "relay/RelayUrl.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <unordered_set>

namespace orvane::os {

namespace {

// Upstream, without an answer byte for this long a request fails, as GStreamer's HTTP source's
// own default (15 s) would have failed it.
constexpr unsigned kUpstreamTimeoutSeconds = 15;
// The engine's requests of an old pipeline being stopped and of the new one meet upstream.
constexpr int kUpstreamConnectionsPerHost = 6;
// One read upstream, and one chunk toward the engine: the next is read only once the engine has
// taken this one, so a slow reader holds up the download rather than filling the relay's memory.
constexpr gsize kChunkBytes = 64 * 1024;
// A session whose answer passed a body cap fails every later request (SoupBodyCap.h), so the
// pipeline that met the endless body fails at once; the next stream gets a new session, this
// long after, when the engine asks for the stream's first playlist again.
constexpr gint64 kSpoiledSessionUs = 3'000'000;

constexpr const char* kPlaylistType = "application/vnd.apple.mpegurl";

SoupSession* newUpstreamSession()
{
    return soup_session_new_with_options("user-agent", kUserAgent, "timeout", kUpstreamTimeoutSeconds,
        "max-conns-per-host", kUpstreamConnectionsPerHost, static_cast<const char*>(nullptr));
}

bool isKept(ReferenceKind kind)
{
    return kind == ReferenceKind::Segment || kind == ReferenceKind::InitSection;
}

} // namespace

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
                soup_server_message_set_response(client, kPlaylistType, SOUP_MEMORY_COPY, text->data(), text->size());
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

void LoopbackRelay::Transfer::start()
{
    // From here the transfer lives until the engine's side has finished.
    g_signal_connect(client, "finished", G_CALLBACK(&Transfer::onFinished), this);
    soup_server_message_pause(client);
    upstream = soup_message_new(SOUP_METHOD_GET, route.reference.url.c_str());
    if (upstream == nullptr) {
        fail(SOUP_STATUS_BAD_GATEWAY);
        return;
    }
    SoupMessageHeaders* asked = soup_server_message_get_request_headers(client);
    if (const char* range = soup_message_headers_get_one(asked, "Range"))
        soup_message_headers_replace(soup_message_get_request_headers(upstream), "Range", range);
    keeping = isKept(route.reference.kind) && !route.reference.byteRange
        && soup_message_headers_get_one(asked, "Range") == nullptr;
    playlist = route.reference.kind == ReferenceKind::Playlist;
    pending = true;
    {
        std::lock_guard lock(loop.relay.mutex_);
        ++loop.relay.counts_.fetchedUpstream;
    }
    soup_session_send_async(loop.session, upstream, G_PRIORITY_DEFAULT, cancellable, &Transfer::onSent, this);
}

void LoopbackRelay::Transfer::onFinished(SoupServerMessage*, gpointer self)
{
    auto* transfer = static_cast<Transfer*>(self);
    transfer->clientFinished = true;
    g_cancellable_cancel(transfer->cancellable);
    transfer->freeIfDone();
}

void LoopbackRelay::Transfer::onSent(GObject* session, GAsyncResult* result, gpointer self)
{
    auto* transfer = static_cast<Transfer*>(self);
    transfer->pending = false;
    GError* error = nullptr;
    transfer->body = soup_session_send_finish(SOUP_SESSION(session), result, &error);
    if (transfer->clientFinished) {
        g_clear_error(&error);
        transfer->freeIfDone();
        return;
    }
    if (transfer->body == nullptr) {
        g_clear_error(&error);
        // The server could not be reached or did not answer: as a gateway would say.
        transfer->failOrHold(SOUP_STATUS_BAD_GATEWAY);
        return;
    }
    transfer->onHeaders();
}

void LoopbackRelay::Transfer::onHeaders()
{
    const guint status = soup_message_get_status(upstream);
    SoupMessageHeaders* headers = soup_message_get_response_headers(upstream);
    if (const char* type = soup_message_headers_get_content_type(headers, nullptr))
        contentType = type;
    if (!SOUP_STATUS_IS_SUCCESSFUL(status)) {
        // The engine meets the server's own answer (a 404, a 500), without its body; a server
        // error is an outage as a refused connection is.
        if (SOUP_STATUS_IS_SERVER_ERROR(status))
            failOrHold(status);
        else
            fail(status);
        return;
    }
    keeping = keeping && status == SOUP_STATUS_OK;
    if (!playlist) {
        soup_server_message_set_status(client, status, nullptr);
        SoupMessageHeaders* answer = soup_server_message_get_response_headers(client);
        if (!contentType.empty())
            soup_message_headers_set_content_type(answer, contentType.c_str(), nullptr);
        if (const char* range = soup_message_headers_get_one(headers, "Content-Range"))
            soup_message_headers_replace(answer, "Content-Range", range);
        soup_message_headers_set_encoding(answer, SOUP_ENCODING_CHUNKED);
        // Chunks written are dropped, not gathered: the relay holds one chunk per transfer.
        soup_message_body_set_accumulate(soup_server_message_get_response_body(client), FALSE);
        g_signal_connect(client, "wrote-chunk", G_CALLBACK(&Transfer::onWroteChunk), this);
        answered = true;
    }
    readMore();
}

void LoopbackRelay::Transfer::readMore()
{
    pending = true;
    g_input_stream_read_bytes_async(body, kChunkBytes, G_PRIORITY_DEFAULT, cancellable, &Transfer::onRead, this);
}

void LoopbackRelay::Transfer::onWroteChunk(SoupServerMessage*, gpointer self)
{
    auto* transfer = static_cast<Transfer*>(self);
    if (!transfer->pending && !transfer->ended && !transfer->clientFinished && transfer->body != nullptr)
        transfer->readMore();
}

void LoopbackRelay::Transfer::onRead(GObject* stream, GAsyncResult* result, gpointer self)
{
    auto* transfer = static_cast<Transfer*>(self);
    transfer->pending = false;
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, &error);
    if (transfer->clientFinished) {
        g_clear_error(&error);
        if (bytes != nullptr)
            g_bytes_unref(bytes);
        transfer->freeIfDone();
        return;
    }
    if (bytes == nullptr) {
        // A body past its cap spoils the session (SoupBodyCap.h); see kSpoiledSessionUs.
        const bool tooLarge = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE);
        if (tooLarge)
            transfer->loop.spoiledAt = g_get_monotonic_time();
        g_clear_error(&error);
        if (transfer->answered)
            transfer->cut();
        else if (tooLarge)
            transfer->fail(SOUP_STATUS_BAD_GATEWAY);
        else
            // A playlist cut off upstream is an outage as a refused connection is.
            transfer->failOrHold(SOUP_STATUS_BAD_GATEWAY);
        return;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (size == 0) {
        g_bytes_unref(bytes);
        transfer->onEnd();
        return;
    }
    if (transfer->playlist || transfer->keeping) {
        const std::size_t limit = transfer->playlist ? std::string::npos : transfer->loop.relay.options_.cacheCapBytes;
        if (transfer->kept.size() + size > limit) {
            // Larger than the whole cache: it plays through, and is not kept.
            transfer->keeping = false;
            std::string().swap(transfer->kept);
        } else {
            transfer->kept.append(data, size);
        }
    }
    if (transfer->playlist) {
        g_bytes_unref(bytes);
        transfer->readMore();
        return;
    }
    soup_message_body_append_bytes(soup_server_message_get_response_body(transfer->client), bytes);
    g_bytes_unref(bytes);
    soup_server_message_unpause(transfer->client);
}

void LoopbackRelay::Transfer::onEnd()
{
    ended = true;
    LoopbackRelay& relay = loop.relay;
    if (playlist) {
        GUri* uri = soup_message_get_uri(upstream);
        char* finalURL = g_uri_to_string(uri);
        bool current = true;
        std::string text = isPlaylist(kept) ? relay.rewrite(route, finalURL, kept, current) : std::move(kept);
        g_free(finalURL);
        if (!current) {
            // A playlist of a station left meanwhile: its pipeline is on its way out.
            fail(SOUP_STATUS_NOT_FOUND);
            return;
        }
        answered = true;
        soup_server_message_set_status(client, SOUP_STATUS_OK, nullptr);
        const std::string type = isPlaylist(text) ? kPlaylistType : contentType;
        soup_server_message_set_response(
            client, type.empty() ? nullptr : type.c_str(), SOUP_MEMORY_COPY, text.data(), text.size());
        soup_server_message_unpause(client);
        return;
    }
    soup_message_body_complete(soup_server_message_get_response_body(client));
    soup_server_message_unpause(client);
    if (keeping)
        relay.keep(route, contentType, std::move(kept));
}

std::string LoopbackRelay::rewrite(
    const RelayRoutes::Route& route, const std::string& playlistURL, const std::string& text, bool& current)
{
    std::lock_guard lock(mutex_);
    const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
    current = route.station == routes_.station();
    if (!current)
        return {};
    std::optional<int64_t> lastSequence;
    std::string rewritten = rewritePlaylist(text, playlistURL, [&](const PlaylistReference& reference) {
        if (reference.sequence)
            lastSequence = std::max(lastSequence.value_or(*reference.sequence), *reference.sequence);
        return origin + routes_.add(reference);
    });
    held_.keep(route.reference.url, rewritten, lastSequence);
    return rewritten;
}

std::optional<std::string> LoopbackRelay::standIn(const RelayRoutes::Route& route)
{
    std::lock_guard lock(mutex_);
    if (route.station != routes_.station())
        return std::nullopt;
    auto text = held_.standIn(route.reference.url);
    if (text)
        ++counts_.heldThroughOutage;
    return text;
}

void LoopbackRelay::keep(const RelayRoutes::Route& route, const std::string& contentType, std::string body)
{
    std::lock_guard lock(mutex_);
    // A segment of a station left while it came is not kept.
    if (route.station != routes_.station())
        return;
    cache_.insert(route.cacheKey(),
        SegmentCache::Entry { std::make_shared<const std::string>(std::move(body)), contentType },
        route.reference.seconds, route.reference.sequence.value_or(INT64_MAX));
    counts_.peakCachedBytes = std::max(counts_.peakCachedBytes, cache_.bytes());
}

void LoopbackRelay::Loop::onRequest(
    SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self)
{
    static_cast<Loop*>(self)->handle(message, path);
}

void LoopbackRelay::Loop::handle(SoupServerMessage* message, const char* path)
{
    const char* method = soup_server_message_get_method(message);
    if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
        soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
        return;
    }
    std::optional<RelayRoutes::Route> route;
    std::optional<SegmentCache::Entry> cached;
    const bool ranged = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Range");
    {
        std::lock_guard lock(relay.mutex_);
        route = relay.routes_.find(path);
        if (route && route->reference.kind == ReferenceKind::Segment && route->reference.sequence)
            relay.held_.asked(*route->reference.sequence);
        if (route && isKept(route->reference.kind) && !route->reference.byteRange && !ranged) {
            cached = relay.cache_.find(route->cacheKey());
            if (cached)
                ++relay.counts_.servedFromCache;
        }
    }
    if (!route) {
        soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
        return;
    }
    if (cached) {
        soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
        SoupMessageHeaders* answer = soup_server_message_get_response_headers(message);
        if (!cached->contentType.empty())
            soup_message_headers_set_content_type(answer, cached->contentType.c_str(), nullptr);
        // The body is the cache's own, shared, never copied: it stays alive while it is sent.
        auto* held = new std::shared_ptr<const std::string>(cached->body);
        GBytes* bytes = g_bytes_new_with_free_func((*held)->data(), (*held)->size(),
            [](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, held);
        soup_message_body_append_bytes(soup_server_message_get_response_body(message), bytes);
        g_bytes_unref(bytes);
        return;
    }
    // A new stream after a session was spoiled by an endless body starts on a new session.
    if (spoiledAt != 0 && route->reference.kind == ReferenceKind::Playlist
        && g_get_monotonic_time() - spoiledAt > kSpoiledSessionUs) {
        g_object_unref(session);
        session = newUpstreamSession();
        spoiledAt = 0;
    }
    (new Transfer(*this, std::move(*route), message))->start();
}

int LoopbackRelay::Loop::listen()
{
    server = soup_server_new("server-header", static_cast<const char*>(nullptr), static_cast<const char*>(nullptr));
    soup_server_add_handler(server, nullptr, &Loop::onRequest, this, nullptr);
    GError* error = nullptr;
    // Loopback only, IPv4: the URLs handed out name 127.0.0.1.
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        std::fprintf(stderr, "orvanemenu: the stream relay cannot listen on 127.0.0.1 (%s); playing without it\n",
            error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        return 0;
    }
    int port = 0;
    GSList* uris = soup_server_get_uris(server);
    if (uris != nullptr)
        port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    session = newUpstreamSession();
    return port;
}

void LoopbackRelay::Loop::shutDown()
{
    // Every transfer ends: the engine's connections close, the upstream operations are cancelled and
    // call back once more, on this context, which runs until they have.
    if (server != nullptr)
        soup_server_disconnect(server);
    for (Transfer* transfer : transfers)
        g_cancellable_cancel(transfer->cancellable);
    for (int turns = 0; !transfers.empty() && turns < 1000; ++turns)
        g_main_context_iteration(context, FALSE);
    g_clear_object(&server);
    g_clear_object(&session);
    while (g_main_context_iteration(context, FALSE)) { }
}

LoopbackRelay::LoopbackRelay()
    : LoopbackRelay(Options {})
{
}

LoopbackRelay::LoopbackRelay(Options options)
    : options_(options)
    , routes_(makeRelayToken())
    , cache_(options.cacheCapBytes, options.cacheSpan)
{
}

LoopbackRelay::~LoopbackRelay()
{
    if (!thread_.joinable())
        return;
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_->loop, nullptr);
    g_source_attach(quit, loop_->context);
    g_source_unref(quit);
    thread_.join();
}

bool LoopbackRelay::start()
{
    std::call_once(started_, [this] {
        loop_ = std::make_unique<Loop>(*this);
        std::promise<int> listening;
        std::future<int> port = listening.get_future();
        thread_ = std::thread([this, &listening] {
            Loop& loop = *loop_;
            g_main_context_push_thread_default(loop.context);
            const int port = loop.listen();
            listening.set_value(port);
            if (port > 0)
                g_main_loop_run(loop.loop);
            loop.shutDown();
            g_main_context_pop_thread_default(loop.context);
        });
        port_ = port.get();
        if (port_ == 0)
            thread_.join();
    });
    return port_ > 0;
}

std::string LoopbackRelay::route(const std::string& url)
{
    if (!isHttpURL(url) || !start())
        return url;
    std::lock_guard lock(mutex_);
    bool switched = false;
    const std::string path = routes_.enter(url, switched);
    // Another station: nothing of the one before is kept, nor ever served.
    if (switched) {
        cache_.clear();
        held_.clear();
    }
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

LoopbackRelay::Counts LoopbackRelay::counts() const
{
    std::lock_guard lock(mutex_);
    Counts counts = counts_;
    counts.cachedBytes = cache_.bytes();
    counts.cachedSegments = cache_.entries();
    counts.budgetBytes = cache_.budgetBytes();
    return counts;
}

} // namespace orvane::os
