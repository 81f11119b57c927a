#pragma once
// The media engine is built as a module of its own (orvanemenu-engine.so) and loaded on first use,
// so a program that sits idle never maps GStreamer. This header is all the program and the module share.
#include "modules/PlaybackProbe.h"
#include "platform/MediaPlayer.h"

#include <memory>
#include <string>

namespace orvane::os {

// The media engine as the rest of the platform reaches it.
class PlaybackEngine : public MediaEngine, public PlaybackProbe {
public:
    // Readies everything between a click and the first sound; call it when a play is likely soon.
    virtual void warmUp() = 0;
    // Loudness of every player, those alive and those made later; on the cubic scale, 0 to 1.
    virtual void setVolume(double volume) = 0;
    // A player of the stream at `url`, which messages name as `shownAs`: the station's own URL
    // for one played through the relay, whose paths carry the relay's token.
    virtual std::unique_ptr<MediaPlayer> open(const std::string& url, const std::string& shownAs) = 0;
    std::unique_ptr<MediaPlayer> open(const std::string& url) override { return open(url, url); }
};

class EngineModule {
public:
    virtual ~EngineModule() = default;
    // An engine playing to `audioSink` (a GStreamer sink description; empty: the default output).
    virtual std::unique_ptr<PlaybackEngine> makeEngine(const std::string& audioSink) = 0;
};

inline constexpr const char* kEngineModuleFile = "orvanemenu-engine.so";
// extern "C" EngineModule* orvane_engine_module(): the module's one entry point.
inline constexpr const char* kEngineModuleEntry = "orvane_engine_module";
using EngineModuleEntry = EngineModule* (*)();

} // namespace orvane::os
