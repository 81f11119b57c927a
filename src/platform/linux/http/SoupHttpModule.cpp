// The HTTP module's entry point: all the program calls into orvanemenu-http.so by name.
#include "http/SoupHttpClient.h"
#include "modules/HttpModule.h"
#include "http/relay/LoopbackRelay.h"

namespace {

class SoupHttpModule final : public orvane::os::HttpModule {
public:
    std::unique_ptr<orvane::os::ModuleHttpClient> makeHttpClient() override
    {
        return std::make_unique<orvane::os::SoupHttpClient>();
    }
    std::unique_ptr<orvane::os::StreamRelay> makeStreamRelay() override
    {
        return std::make_unique<orvane::os::LoopbackRelay>();
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) orvane::os::HttpModule* orvane_http_module()
{
    static SoupHttpModule module;
    return &module;
}
