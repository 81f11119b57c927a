#pragma once
// The engine as the program wires it: every stream plays through the HTTP module's loopback relay
// (LinuxPlatform hands LazyMediaEngine the relay's routing).
#include "gst/GstMediaEngine.h"
#include "http/relay/LoopbackRelay.h"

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
    std::unique_ptr<MediaPlayer> open(const std::string& url) override { return engine_.open(relay_.route(url)); }

private:
    os::GstMediaEngine& engine_;
    os::LoopbackRelay& relay_;
};

} // namespace orvane::testing
