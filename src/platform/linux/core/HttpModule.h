#pragma once
// The HTTP client is built as a module of its own (orvanemenu-http.so) and loaded at the first
// request or menu opening, so a program that sits idle never maps libsoup and its TLS and proxy
// stack. This header is all the program and the module share.
#include "platform/HttpClient.h"

#include <memory>

namespace orvane::os {

class HttpModule {
public:
    virtual ~HttpModule() = default;
    // The client; make, use and destroy it on the main thread while the event loop runs.
    virtual std::unique_ptr<HttpClient> makeHttpClient() = 0;
};

inline constexpr const char* kHttpModuleFile = "orvanemenu-http.so";
// extern "C" HttpModule* orvane_http_module(): the module's one entry point.
inline constexpr const char* kHttpModuleEntry = "orvane_http_module";
using HttpModuleEntry = HttpModule* (*)();

} // namespace orvane::os
