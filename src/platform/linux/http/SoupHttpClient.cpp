#include "http/SoupHttpClient.h"

#include "http/SoupBodyCap.h"
#include "http/SoupStreamCloseGuard.h"
#include "http/UserAgent.h"

#include <libsoup/soup.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace orvane::os {

namespace {

// Read at most this much at a time, so a server that never stops sending costs this much per
// read until the limit is passed.
constexpr gsize kReadChunkBytes = 64 * 1024;

constexpr const char* kTooLarge = "the answer is larger than 1 MiB";

// libsoup calls back through the main context that was the thread's default when a request
// started. The program's loop runs GLib's global default context on the main thread, so the client
// must be made there with no other context pushed as the thread's default: anywhere else the
// completions would come on another thread or never, so stop at once and say why.
void requireDefaultMainContext()
{
    // The main thread's id is the process's.
    const bool onMainThread = gettid() == getpid();
    GMainContext* context = g_main_context_ref_thread_default();
    const bool defaultContext = context == g_main_context_default();
    g_main_context_unref(context);
    if (!onMainThread || !defaultContext) {
        std::fprintf(stderr,
            "orvanemenu: the HTTP client must be made on the main thread, with GLib's default main context as "
            "its own (its answers would never come); stopping\n");
        std::abort();
    }
}

// A message for `url`, or none when it is not an absolute URL with a host.
SoupMessage* newGet(const std::string& url)
{
    // Spaces and control characters belong in no URL, though GLib's parser lets them through
    // in a host or a path, and libsoup would then send them as they are.
    if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
        return nullptr;
    GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (uri == nullptr)
        return nullptr;
    // libsoup asserts (and warns) rather than fails on a URL without a host (file:, data:).
    const char* host = g_uri_get_host(uri);
    SoupMessage* message = host != nullptr && *host != '\0' ? soup_message_new_from_uri(SOUP_METHOD_GET, uri) : nullptr;
    g_uri_unref(uri);
    return message;
}

std::string errorText(const GError* error)
{
    return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

} // namespace

// One GET from its start to its completion. It owns itself while a libsoup operation is
// pending (each callback takes it back); `client` is null once the client is gone.
struct SoupHttpClient::Request {
    SoupHttpClient* client = nullptr;
    std::string url;
    std::function<void(HttpResponse)> completion;
    GCancellable* cancellable = g_cancellable_new();
    SoupMessage* message = nullptr;
    GInputStream* body = nullptr;
    std::string received;

    ~Request()
    {
        // Cancelling first makes dropping an unfinished body close its connection at once
        // instead of reading the rest of it.
        g_cancellable_cancel(cancellable);
        g_clear_object(&body);
        g_clear_object(&message);
        g_object_unref(cancellable);
    }

    static void onSent(GObject* session, GAsyncResult* result, gpointer data);
    static void onRead(GObject* stream, GAsyncResult* result, gpointer data);
    void readMore();
    // Ends the request: the client forgets it, it is freed, and then the completion runs.
    static void finish(std::unique_ptr<Request> request, HttpResponse response);
    static void failTooLarge(std::unique_ptr<Request> request);
};

SoupHttpClient::SoupHttpClient()
{
    requireDefaultMainContext();
    // Going with requests in flight cancels them, which libsoup before 3.7 can crash on; the guard
    // also covers the sessions of GStreamer's HTTP sources in this process.
    guardSoupStreamClose();
    // libsoup's defaults are the system's: GIO's default proxy resolver and TLS database.
    // The same for a body that never ends: the engine's downloads are capped in libsoup, this
    // client's own by kBodyLimitBytes, with its own message.
    capSoupBodies();
    session_ = soup_session_new_with_options(
        "user-agent", kUserAgent, "timeout", kTransferTimeoutSeconds, static_cast<const char*>(nullptr));
    exemptFromBodyCap(session_);
    preconnects_ = g_cancellable_new();
    connecting_ = std::make_shared<std::unordered_set<std::string>>();
}

SoupHttpClient::~SoupHttpClient()
{
    const std::unordered_set<Request*> pending = std::move(inFlight_);
    for (Request* request : pending)
        request->client = nullptr;
    // A cancelled operation calls back later (or at once, from inside the cancel), finds no
    // client and frees its request without calling its completion.
    for (Request* request : pending)
        g_cancellable_cancel(request->cancellable);
    g_cancellable_cancel(preconnects_);
    g_object_unref(preconnects_);
    g_object_unref(session_);
}

void SoupHttpClient::get(const std::string& url, std::function<void(HttpResponse)> completion)
{
    SoupMessage* message = newGet(url);
    if (message == nullptr) {
        HttpResponse response;
        response.error = "not a valid absolute URL";
        completion(std::move(response));
        return;
    }
    auto request = std::make_unique<Request>();
    request->client = this;
    request->url = url;
    request->completion = std::move(completion);
    request->message = message;
    Request* pending = request.release();
    inFlight_.insert(pending);
    soup_session_send_async(session_, message, G_PRIORITY_DEFAULT, pending->cancellable, &Request::onSent, pending);
}

void SoupHttpClient::preconnect(const std::string& url)
{
    SoupMessage* message = newGet(url);
    if (message == nullptr)
        return;
    GUri* uri = soup_message_get_uri(message);
    std::string server = std::string(g_uri_get_scheme(uri)) + "://" + g_uri_get_host(uri) + ":"
        + std::to_string(g_uri_get_port(uri));
    if (!connecting_->insert(server).second) {
        g_object_unref(message);
        return;
    }
    struct Pending {
        std::weak_ptr<std::unordered_set<std::string>> connecting;
        std::string server;
    };
    // With an idle connection to that server already open, this ends at once; a request made
    // meanwhile takes the connection over. The operation holds the session and the message.
    soup_session_preconnect_async(
        session_, message, G_PRIORITY_DEFAULT, preconnects_,
        [](GObject* session, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            // A failure is the next request's to report.
            soup_session_preconnect_finish(SOUP_SESSION(session), result, nullptr);
            if (auto connecting = pending->connecting.lock())
                connecting->erase(pending->server);
        },
        new Pending { connecting_, std::move(server) });
    g_object_unref(message);
}

void SoupHttpClient::Request::onSent(GObject* session, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    request->body = soup_session_send_finish(SOUP_SESSION(session), result, &error);
    if (request->client == nullptr) {
        g_clear_error(&error);
        return;
    }
    if (request->body == nullptr) {
        HttpResponse response;
        response.error = errorText(error);
        g_error_free(error);
        finish(std::move(request), std::move(response));
        return;
    }
    // A length announced past the limit fails before any of the body is read.
    SoupMessageHeaders* headers = soup_message_get_response_headers(request->message);
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH
        && soup_message_headers_get_content_length(headers) > static_cast<goffset>(kBodyLimitBytes)) {
        failTooLarge(std::move(request));
        return;
    }
    request.release()->readMore();
}

void SoupHttpClient::Request::readMore()
{
    g_input_stream_read_bytes_async(body, kReadChunkBytes, G_PRIORITY_DEFAULT, cancellable, &Request::onRead, this);
}

void SoupHttpClient::Request::onRead(GObject* stream, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, &error);
    if (request->client == nullptr) {
        g_clear_error(&error);
        if (bytes != nullptr)
            g_bytes_unref(bytes);
        return;
    }
    // A body cut short (a reset, a time-out) is no answer.
    if (bytes == nullptr) {
        HttpResponse response;
        response.error = errorText(error);
        g_error_free(error);
        finish(std::move(request), std::move(response));
        return;
    }
    gsize size = 0;
    const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (size == 0) {
        g_bytes_unref(bytes);
        HttpResponse response;
        // An answer with an HTTP status carries a body whatever the status.
        response.statusCode = static_cast<int>(soup_message_get_status(request->message));
        response.body = std::move(request->received);
        finish(std::move(request), std::move(response));
        return;
    }
    if (request->received.size() + size > kBodyLimitBytes) {
        g_bytes_unref(bytes);
        failTooLarge(std::move(request));
        return;
    }
    request->received.append(chunk, size);
    g_bytes_unref(bytes);
    request.release()->readMore();
}

void SoupHttpClient::Request::finish(std::unique_ptr<Request> request, HttpResponse response)
{
    request->client->inFlight_.erase(request.get());
    std::function<void(HttpResponse)> completion = std::move(request->completion);
    request.reset();
    completion(std::move(response));
}

void SoupHttpClient::Request::failTooLarge(std::unique_ptr<Request> request)
{
    std::fprintf(stderr,
        "orvanemenu: the answer from %s is larger than 1 MiB; stopped reading it, and the request counts as "
        "failed\n",
        request->url.c_str());
    HttpResponse response;
    response.error = kTooLarge;
    finish(std::move(request), std::move(response));
}

} // namespace orvane::os
