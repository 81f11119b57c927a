/*
 * Puts off loading the media engine until something is about to play, and stands in for it until
 * then. warmUp and open go through engine(), which loads the module on its first call and gives
 * the same result from then on. setVolume and the two position queries never cause a load: the
 * volume is kept for later, and the queries answer with nothing. When loading fails, open hands
 * out silent players instead of null.
 */
#include "modules/LazyMediaEngine.h"

#include "modules/PrivateModule.h"

#include <cstdio>

namespace orvane::os {

namespace {

// What plays when the engine module is missing: nothing, as for a URL GStreamer cannot open.
class SilentPlayer final : public MediaPlayer {
public:
    // Only the flag changes, so isPlaying() answers true after play() although nothing sounds.
    void play() override { playing_ = true; }
    void pause() override { playing_ = false; }
    bool isPlaying() const override { return playing_; }
    std::optional<std::chrono::nanoseconds> position() const override { return std::nullopt; }
    std::optional<SeekableRange> seekableRange() const override { return std::nullopt; }
    void seek(std::chrono::nanoseconds) override { }

private:
    bool playing_ = false;
};

} // namespace

LazyMediaEngine::LazyMediaEngine(std::string audioSink, std::function<void()> beforeLoading,
    std::function<std::string(const std::string&)> streamURL)
    : audioSink_(std::move(audioSink))
    , beforeLoading_(std::move(beforeLoading))
    , streamURL_(std::move(streamURL))
{
}

LazyMediaEngine::~LazyMediaEngine() = default;

PlaybackEngine* LazyMediaEngine::engine()
{
    if (loaded_)
        return engine_.get();
    // Set before the attempt, so a failed load is not tried again: later calls return the null
    // engine_ at once.
    loaded_ = true;
    if (beforeLoading_)
        beforeLoading_();
    std::string problem;
    const auto entry
        = reinterpret_cast<EngineModuleEntry>(resolvePrivateModule(kEngineModuleFile, kEngineModuleEntry, problem));
    if (entry == nullptr) {
        std::fprintf(
            stderr, "orvanemenu: cannot load the media engine (%s); nothing will play\n", problem.c_str());
        return nullptr;
    }
    engine_ = entry()->makeEngine(audioSink_);
    // An earlier setVolume(0.3) reached only volume_; it takes effect here, before any player is
    // opened.
    engine_->setVolume(volume_);
    // Whoever listens to this engine hears the real one.
    engine_->onSeeked = [this](std::chrono::nanoseconds position) {
        // Checked at each call, not at load time, so a listener set or replaced after the load is
        // still reached.
        if (onSeeked)
            onSeeked(position);
    };
    engine_->onPlayersChanged = [this] {
        if (onPlayersChanged)
            onPlayersChanged();
    };
    return engine_.get();
}

void LazyMediaEngine::warmUp()
{
    if (PlaybackEngine* real = engine())
        real->warmUp();
}

void LazyMediaEngine::setVolume(double volume)
{
    volume_ = volume;
    if (engine_)
        engine_->setVolume(volume);
}

std::unique_ptr<MediaPlayer> LazyMediaEngine::open(const std::string& url, const std::string& shownAs)
{
    // engine() comes first, so streamURL_ is not asked for a URL when the module is missing.
    if (PlaybackEngine* real = engine())
        return real->open(streamURL_ ? streamURL_(url) : url, shownAs);
    return std::make_unique<SilentPlayer>();
}

std::optional<std::chrono::nanoseconds> LazyMediaEngine::position() const
{
    return engine_ ? engine_->position() : std::nullopt;
}

std::optional<SeekableRange> LazyMediaEngine::seekableRange() const
{
    return engine_ ? engine_->seekableRange() : std::nullopt;
}

} // namespace orvane::os
