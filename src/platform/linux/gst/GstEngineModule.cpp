// The engine module's entry point: all the program calls into orvanemenu-engine.so by name.
#include "gst/GstMediaEngine.h"
#include "modules/EngineModule.h"

namespace {

class GstEngineModule final : public orvane::os::EngineModule {
public:
    std::unique_ptr<orvane::os::PlaybackEngine> makeEngine(const std::string& audioSink) override
    {
        return std::make_unique<orvane::os::GstMediaEngine>(audioSink);
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) orvane::os::EngineModule* orvane_engine_module()
{
    static GstEngineModule module;
    return &module;
}
