#pragma once
// The HTTP client is built as a module of its own (orvanemenu-http.so) and loaded at the first
// request or menu opening, so a program that sits idle never maps libsoup and its TLS and proxy
// stack. This header is all the program and the module share.
#include "platform/HttpClient.h"

#include <memory>
#include <string>

namespace orvane::os {

// The module's client: an HttpClient that can also get ready for a request to come.
class ModuleHttpClient : public HttpClient {
public:
    // Settles the proxy for `url` and opens a connection to its server (TLS included), kept for the
    // next request there; nothing is sent. An invalid URL or a failure to connect does nothing.
    virtual void preconnect(const std::string& url) = 0;
};

// The loopback relay the engine plays through, which keeps the segments heard last (relay/).
class StreamRelay {
public:
    virtual ~StreamRelay() = default;
    // The relay's URL for the stream at `url`; `url` itself when the relay could not start. A URL
    // other than the last one routed is another station: what was kept of the one before goes.
    virtual std::string route(const std::string& url) = 0;
};

class HttpModule {
public:
    virtual ~HttpModule() = default;
    // The client; make, use and destroy it on the main thread while the event loop runs.
    virtual std::unique_ptr<ModuleHttpClient> makeHttpClient() = 0;
    // The relay, which runs on a thread of its own from its first route on; any thread may use it.
    virtual std::unique_ptr<StreamRelay> makeStreamRelay() = 0;
};

inline constexpr const char* kHttpModuleFile = "orvanemenu-http.so";
// extern "C" HttpModule* orvane_http_module(): the module's one entry point.
inline constexpr const char* kHttpModuleEntry = "orvane_http_module";
using HttpModuleEntry = HttpModule* (*)();

} // namespace orvane::os
