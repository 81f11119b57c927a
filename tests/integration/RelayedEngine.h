#pragma once
// The engine as the program wires it: every item plays through the HTTP module's loopback relay
// (LinuxPlatform hands LazyMediaEngine the relay's routing).
#include "gst/GstMediaEngine.h"
#include "relay/LoopbackRelay.h"

#include <memory>
#include <string>

namespace orvane::testing {

class RelayedEngine final : public MediaEngine {
public:
    RelayedEngine(os::GstMediaEngine& engine, os::LoopbackRelay& relay)
        : engine_(engine)
        , relay_(relay)
    {
    }
    std::unique_ptr<PlayerItem> makePlayerItem(const std::string& url) override
    {
        return engine_.makePlayerItem(relay_.route(url));
    }
    std::unique_ptr<MediaPlayer> makePlayer(std::unique_ptr<PlayerItem> item) override
    {
        return engine_.makePlayer(std::move(item));
    }

private:
    os::GstMediaEngine& engine_;
    os::LoopbackRelay& relay_;
};

} // namespace orvane::testing
