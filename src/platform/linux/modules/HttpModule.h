#pragma once
// The HTTP client is built as a module of its own (orvanemenu-http.so) and loaded at the first
// request or menu opening, so a program that sits idle never maps libsoup and its TLS and proxy
// stack. This header is all the program and the module share.
#include "platform/HttpClient.h"

#include <memory>

namespace orvane::os {

// The module's client: an HttpClient that can also get ready for a request to come.
class ModuleHttpClient : public HttpClient {
public:
    // Settles the proxy for `url` and opens a connection to its server (TLS included), kept for the
    // next request there; nothing is sent. An invalid URL or a failure to connect does nothing.
    virtual void preconnect(const std::string& url) = 0;
};

class HttpModule {
public:
    virtual ~HttpModule() = default;
    // The client; make, use and destroy it on the main thread while the event loop runs.
    virtual std::unique_ptr<ModuleHttpClient> makeHttpClient() = 0;
};

inline constexpr const char* kHttpModuleFile = "orvanemenu-http.so";
// extern "C" HttpModule* orvane_http_module(): the module's one entry point.
inline constexpr const char* kHttpModuleEntry = "orvane_http_module";
using HttpModuleEntry = HttpModule* (*)();

} // namespace orvane::os
