#pragma once
// The media engine as the program holds it: the engine module is loaded, and the engine made, only
// when something is about to play.
#include "modules/EngineModule.h"

#include <functional>
#include <memory>
#include <string>

namespace orvane::os {

class LazyMediaEngine final : public PlaybackEngine {
public:
    // `audioSink` as GstMediaEngine takes it. Costs nothing until the first warm-up or player;
    // `beforeLoading` runs once, just before the module loads. `streamURL`, when set, gives the URL
    // each player plays from (the HTTP module's relay) for the stream's own.
    LazyMediaEngine(std::string audioSink, std::function<void()> beforeLoading,
        std::function<std::string(const std::string&)> streamURL = {});
    ~LazyMediaEngine() override;

    // Loads the module and warms the engine up. When the module cannot be loaded, says so once on
    // standard error; from then on every player is one that never plays.
    void warmUp() override;
    void setVolume(double volume) override;

    using PlaybackEngine::open;
    std::unique_ptr<MediaPlayer> open(const std::string& url, const std::string& shownAs) override;
    std::optional<std::chrono::nanoseconds> position() const override;
    std::optional<SeekableRange> seekableRange() const override;

private:
    // The engine, loaded on the first call; none when the module did not load.
    PlaybackEngine* engine();

    std::string audioSink_;
    std::function<void()> beforeLoading_;
    std::function<std::string(const std::string&)> streamURL_;
    double volume_ = 1.0;
    bool loaded_ = false;
    std::unique_ptr<PlaybackEngine> engine_;
};

} // namespace orvane::os
