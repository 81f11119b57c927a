#include "modules/LazyHttpClient.h"

#include "modules/HttpModule.h"
#include "modules/PrivateModule.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace orvane::os {

LazyHttpClient::LazyHttpClient() = default;

LazyHttpClient::~LazyHttpClient() = default;

ModuleHttpClient* LazyHttpClient::client()
{
    if (loaded_)
        return client_.get();
    loaded_ = true;
    const auto entry
        = reinterpret_cast<HttpModuleEntry>(resolvePrivateModule(kHttpModuleFile, kHttpModuleEntry, problem_));
    if (entry == nullptr) {
        problem_ = "cannot load the HTTP client (" + problem_ + ")";
        std::fprintf(stderr, "orvanemenu: %s; nothing can be fetched\n", problem_.c_str());
        return nullptr;
    }
    module_ = entry();
    client_ = module_->makeHttpClient();
    return client_.get();
}

std::string LazyHttpClient::streamURL(const std::string& url)
{
    // Off unless ORVANEMENU_RELAY=on: the relay still leaves its server's accepted connections
    // behind when the program quits (LeakSanitizer, the sanitized program tests), and the engine
    // then fetches from the stream's server itself, as it always has.
    static const bool off = [] {
        const char* value = std::getenv("ORVANEMENU_RELAY");
        return value == nullptr || std::string_view(value) != "on";
    }();
    if (off || client() == nullptr)
        return url;
    if (!relay_)
        relay_ = module_->makeStreamRelay();
    return relay_->route(url);
}

void LazyHttpClient::warmUp(const std::string& likelyURL)
{
    if (ModuleHttpClient* real = client())
        real->preconnect(likelyURL);
}

void LazyHttpClient::get(const std::string& url, std::function<void(HttpResponse)> completion)
{
    if (HttpClient* real = client()) {
        real->get(url, std::move(completion));
        return;
    }
    HttpResponse response;
    response.error = problem_;
    completion(std::move(response));
}

} // namespace orvane::os
