/*
 * Carries one engine request upstream and its answer back, as a chain of callbacks on the relay's
 * loop: start sends, onSent takes the result, onHeaders settles the status, and onRead repeats
 * until onEnd. Segments and other data alternate between a read and a written chunk, while a
 * playlist is gathered whole before anything is answered. `pending` marks an operation whose
 * callback still holds the transfer, and `clientFinished` the end of the engine's side; only when
 * both allow it is the transfer freed.
 */
#include "http/relay/RelayLoop.h"

#include "http/relay/PlaylistRewriter.h"
#include "http/relay/RelayUrl.h"

#include <cstdio>
#include <cstdlib>

namespace orvane::os {

using namespace relay;

void LoopbackRelay::Transfer::start()
{
    // From here the transfer lives until the engine's side has finished.
    g_signal_connect(client, "finished", G_CALLBACK(&Transfer::onFinished), this);
    // The answer comes later from a callback; unless paused, the server would send the message as
    // it stands once the handler returns.
    soup_server_message_pause(client);
    upstream = soup_message_new(SOUP_METHOD_GET, route.reference.url.c_str());
    if (upstream == nullptr) {
        fail(SOUP_STATUS_BAD_GATEWAY);
        return;
    }
    SoupMessageHeaders* asked = soup_server_message_get_request_headers(client);
    if (const char* range = soup_message_headers_get_one(asked, "Range"))
        soup_message_headers_replace(soup_message_get_request_headers(upstream), "Range", range);
    // A request with a Range brings only part of the segment, which must not be stored under the
    // key of the whole.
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

// With an operation still pending, the cancel makes its callback run soon, and that callback frees
// the transfer. With none pending it is freed here, so nothing may touch it after freeIfDone.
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
    // The stream is stored before the engine's side is looked at, so the destructor releases it
    // even when the engine has already gone.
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
    // A 206 is a success too but holds only part of the body, so only a 200 may be kept.
    keeping = keeping && status == SOUP_STATUS_OK;
    // A playlist gets no status yet: its body may still break off, and then the answer can be an
    // error or the playlist served before.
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
        // From here a failure can no longer change the status, so onRead cuts the connection
        // instead.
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
    // A stream allows one read at a time, hence the test of `pending`. `ended` stops a read after
    // the last chunk has been written.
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
    // Null is an error, unlike the empty bytes that mark the end of the body below. Once
    // `answered` is set the connection is cut, so that a broken segment does not pass for a
    // complete one.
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
        // With a cap of 1 MiB, 16 full chunks of 64 KiB fit exactly and one byte more gives up
        // keeping. The swap frees the memory at once, which clear() need not do. For a playlist
        // the limit is never reached.
        if (transfer->kept.size() + size > limit) {
            // Larger than the whole cache: it plays through, and is not kept.
            transfer->keeping = false;
            std::string().swap(transfer->kept);
        } else {
            transfer->kept.append(data, size);
        }
    }
    // No chunk goes out for a playlist, so no wrote-chunk signal would ask for the next read; it
    // is started here.
    if (transfer->playlist) {
        g_bytes_unref(bytes);
        transfer->readMore();
        return;
    }
    soup_message_body_append_bytes(soup_server_message_get_response_body(transfer->client), bytes);
    g_bytes_unref(bytes);
    // The server stops writing when it runs out of chunks, so each one needs an unpause. Once it
    // is written, onWroteChunk starts the next read.
    soup_server_message_unpause(transfer->client);
}

void LoopbackRelay::Transfer::onEnd()
{
    ended = true;
    LoopbackRelay& relay = loop.relay;
    if (playlist) {
        // After redirects this is the URL the playlist really came from, and its relative URIs
        // resolve against that one.
        GUri* uri = soup_message_get_uri(upstream);
        char* finalURL = g_uri_to_string(uri);
        bool current = true;
        // A body that is no playlist goes out unchanged, and `current` stays true for it.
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
    // Reached only when the body came to its proper end, so a segment broken off midway never
    // enters the cache.
    if (keeping)
        relay.keep(route, contentType, std::move(kept));
}

} // namespace orvane::os
