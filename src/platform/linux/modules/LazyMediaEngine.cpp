#include "modules/LazyMediaEngine.h"

#include "modules/PrivateModule.h"

#include <cstdio>

namespace orvane::os {

namespace {

// What plays when the engine module is missing: nothing, as for a URL GStreamer cannot open.
class SilentItem final : public PlayerItem {
public:
    std::vector<MediaTimeRange> seekableTimeRanges() const override { return {}; }
};

class SilentPlayer final : public MediaPlayer {
public:
    explicit SilentPlayer(std::unique_ptr<PlayerItem> item)
        : item_(std::move(item))
    {
    }
    void play() override { rate_ = 1.0f; }
    void pause() override { rate_ = 0.0f; }
    float rate() const override { return rate_; }
    PlayerItem* currentItem() override { return item_.get(); }
    MediaTime currentTime() const override { return kMediaTimeInvalid; }
    void seekToTime(MediaTime, MediaTime, MediaTime) override { }

private:
    std::unique_ptr<PlayerItem> item_;
    float rate_ = 0.0f;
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
    engine_->setVolume(volume_);
    // Whoever listens to this engine hears the real one.
    engine_->onSeeked = [this](int64_t position) {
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

std::unique_ptr<PlayerItem> LazyMediaEngine::makePlayerItem(const std::string& url)
{
    if (PlaybackEngine* real = engine())
        return real->makePlayerItem(streamURL_ ? streamURL_(url) : url);
    return std::make_unique<SilentItem>();
}

std::unique_ptr<MediaPlayer> LazyMediaEngine::makePlayer(std::unique_ptr<PlayerItem> item)
{
    // Items come from makePlayerItem, so an engine exists exactly when this item is one of its own.
    if (engine_)
        return engine_->makePlayer(std::move(item));
    return std::make_unique<SilentPlayer>(std::move(item));
}

std::optional<int64_t> LazyMediaEngine::positionMicroseconds() const
{
    return engine_ ? engine_->positionMicroseconds() : std::nullopt;
}

std::optional<MediaTimeRange> LazyMediaEngine::lastSeekableRange() const
{
    return engine_ ? engine_->lastSeekableRange() : std::nullopt;
}

} // namespace orvane::os
