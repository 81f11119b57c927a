#include "http/relay/LoopbackRelay.h"
#include "http/relay/RelayLoop.h"

#include "http/UserAgent.h"
#include "http/relay/PlaylistRewriter.h"
#include "http/relay/RelayUrl.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <unordered_set>

namespace orvane::os {

using namespace relay;

// An empty result may mean that the station was left, so callers must look at `current`, not at
// the text. The references are added to the routes under the same lock as the station check, so a
// switch cannot come in between.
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
        // Keeps the highest number whatever the order: references numbered 41, 43 and 42 give 43.
        // With no numbered reference it stays empty, and held_ then keeps nothing.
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
    // A segment without a sequence number goes in under the highest one, INT64_MAX.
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
    // Comparing pointers is enough here because libsoup interns its method names.
    if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
        soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
        return;
    }
    std::optional<RelayRoutes::Route> route;
    std::optional<SegmentCache::Entry> cached;
    // A cached body is sent whole with status 200, so a request with a Range header must go
    // upstream.
    const bool ranged = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Range");
    {
        // The lock covers only the lookups. `route` and `cached` are copies, so they stay valid
        // after it is released, even if a station switch clears the cache.
        std::lock_guard lock(relay.mutex_);
        route = relay.routes_.find(path);
        // Noted before the cache is tried, so a segment served from memory also counts towards the
        // point where standIn() stops offering the held playlist.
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
        // The bytes point into the cached string, and the shared_ptr on the heap is their owner:
        // the free function deletes it once libsoup drops the last reference.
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
        // Zero means that no session is spoiled, so the next playlist request keeps this new one.
        spoiledAt = 0;
    }
    (new Transfer(*this, std::move(*route), message))->start();
}

// Returns the port the system chose (0 is passed to ask for a free one), or 0 when listening
// failed.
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
    // The turns do not block and are limited to 1000, so a transfer that never ends cannot keep
    // this loop, and the join that waits for it, going for ever.
    for (int turns = 0; !transfers.empty() && turns < 1000; ++turns)
        g_main_context_iteration(context, FALSE);
    g_clear_object(&server);
    g_clear_object(&session);
    // Runs what releasing the server and the session may have left queued on this context.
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

// Nothing is left to stop when the relay was never started, or when start() already joined the
// thread after a failed listen.
LoopbackRelay::~LoopbackRelay()
{
    if (!thread_.joinable())
        return;
    // The quit is sent through the loop's own context rather than called here: g_main_loop_run()
    // would undo a quit that came before it, while an idle source waits until the loop turns.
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
    // The thread uses the members until it ends, so it must be joined before they are destroyed.
    thread_.join();
}

// Tries once: after a failure, later calls return false without another attempt. Concurrent first
// callers wait until the outcome is known.
bool LoopbackRelay::start()
{
    std::call_once(started_, [this] {
        loop_ = std::make_unique<Loop>(*this);
        std::promise<int> listening;
        std::future<int> port = listening.get_future();
        thread_ = std::thread([this, &listening] {
            Loop& loop = *loop_;
            // Must come before listen(): the server and the upstream session take the thread's
            // default context as the one they call back on.
            g_main_context_push_thread_default(loop.context);
            const int port = loop.listen();
            listening.set_value(port);
            if (port > 0)
                g_main_loop_run(loop.loop);
            loop.shutDown();
            g_main_context_pop_thread_default(loop.context);
        });
        // Blocks until the new thread has reported its port, so port_ is set before a URL is built
        // from it.
        port_ = port.get();
        if (port_ == 0)
            thread_.join();
    });
    return port_ > 0;
}

// Gives `url` back unchanged when it is not HTTP or the relay cannot listen, so playback goes on
// without the relay.
std::string LoopbackRelay::route(const std::string& url)
{
    if (!isHttpURL(url) || !start())
        return url;
    // Entering the station and clearing the old one's data happen under one lock, so the relay's
    // thread never sees the new station with the old cache.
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
