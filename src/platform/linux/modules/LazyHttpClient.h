#pragma once
// The HTTP client as the program holds it: the HTTP module is loaded, and its client made, at the
// first request or warm-up.
#include "modules/HttpModule.h"

#include <memory>
#include <string>

namespace orvane::os {

class LazyHttpClient final : public HttpClient {
public:
    LazyHttpClient();
    ~LazyHttpClient() override;

    // Loads the module and makes the client when a request is likely soon, and opens a connection
    // to `likelyURL`'s server for it.
    void warmUp(const std::string& likelyURL);
    // Loads the module and makes the client (which guards libsoup for the whole process, see
    // SoupStreamCloseGuard.h), once; a module that cannot be loaded is said once on standard error.
    void load() { client(); }
    // When the module cannot be loaded (said once on standard error), every request fails at once
    // with a transport error that says why.
    void get(const std::string& url, std::function<void(HttpResponse)> completion) override;
    // The URL the engine plays `url` through: the HTTP module's loopback relay, which keeps the
    // segments heard last (relay/LoopbackRelay.h); `url` itself when the module or the relay is
    // missing, and unless ORVANEMENU_RELAY=on.
    std::string streamURL(const std::string& url);

private:
    ModuleHttpClient* client();

    bool loaded_ = false;
    std::string problem_;
    std::unique_ptr<ModuleHttpClient> client_;
    HttpModule* module_ = nullptr;
    std::unique_ptr<StreamRelay> relay_;
};

} // namespace orvane::os
