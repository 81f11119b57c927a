#pragma once
#include "modules/HttpModule.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>

typedef struct _GCancellable GCancellable;
typedef struct _SoupSession SoupSession;

namespace orvane::os {

// One libsoup session, the HTTP stack GStreamer already loads for playback, so that the process
// carries one: the system's proxy settings (GIO's default resolver), glib-networking's TLS
// database, a 60 s time-out and "User-Agent: OrvaneMenu/<version>".
// Make, use and destroy it on the main thread, whose loop runs GLib's default main context:
// completions arrive through that context, on that thread. Destroying it cancels what is in
// flight; those completions never run.
class SoupHttpClient final : public ModuleHttpClient {
public:
    // Without an answer byte for this long, a request fails.
    static constexpr unsigned kTransferTimeoutSeconds = 60;
    // What we fetch (a master playlist, the release feed) is a few KiB. A longer answer fails as
    // a transport error, with one line on standard error, and is never held whole in memory.
    static constexpr std::size_t kBodyLimitBytes = 1024 * 1024;

    SoupHttpClient();
    ~SoupHttpClient() override;
    SoupHttpClient(const SoupHttpClient&) = delete;
    SoupHttpClient& operator=(const SoupHttpClient&) = delete;

    void get(const std::string& url, std::function<void(HttpResponse)> completion) override;
    void preconnect(const std::string& url) override;

private:
    struct Request;
    SoupSession* session_;
    // Cancels the connections still being opened when the client goes.
    GCancellable* preconnects_;
    // The servers ("scheme://host:port") a connection is being opened to. libsoup counts only an
    // idle connection as one to reuse: a second preconnection while the first still connects
    // would open another. Shared with the operations, which may end after the client.
    std::shared_ptr<std::unordered_set<std::string>> connecting_;
    std::unordered_set<Request*> inFlight_;
};

} // namespace orvane::os
