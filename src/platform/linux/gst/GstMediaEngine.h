#pragma once
// The media player on GStreamer: one playbin pipeline per player, audio only.
#include "gst/EnginePath.h"
#include "gst/PipelineReaper.h"
#include "modules/EngineModule.h"

#include <memory>
#include <string>

namespace orvane::os {

struct PlayerList;

class GstMediaEngine final : public PlaybackEngine {
public:
    // Costs nothing until the first warmUp(): a tray player may sit idle all day. `audioSink` is
    // a sink description such as "fakesink sync=true"; empty, or one that does not parse
    // (reported once, on warming up), means the desktop's default output. Make and use on the
    // main thread, whose loop runs GLib's default main context: the bus and the timers are served there.
    explicit GstMediaEngine(const std::string& audioSink);
    ~GstMediaEngine() override;
    GstMediaEngine(const GstMediaEngine&) = delete;
    GstMediaEngine& operator=(const GstMediaEngine&) = delete;

    // Initialises GStreamer and loads the elements that play HLS audio, so none of that work
    // falls between a click and the first sound; call it when a play is likely to follow soon.
    // Only the first call does anything; the first player warms up the engine itself.
    void warmUp() override;
    // The path chosen on warming up.
    const EnginePath& path() const { return path_; }
    // What every HTTP request of the player names itself: "OrvaneMenu/<version>".
    static const char* userAgent();

    using PlaybackEngine::open;
    std::unique_ptr<MediaPlayer> open(const std::string& url, const std::string& shownAs) override;

    void setVolume(double volume) override;

    // Of the newest player still alive.
    std::optional<std::chrono::nanoseconds> position() const override;
    std::optional<SeekableRange> seekableRange() const override;

    // Returns once every dropped player's pipeline is stopped and released (they are released
    // on a thread of their own; see PipelineReaper).
    void waitForDroppedPipelines();
    // How many dropped players' pipelines are still waiting to be stopped or being stopped.
    size_t droppedPipelinesPending() const;

private:
    // The playbin every pipeline is made of, and the workarounds it needs (see EnginePath.h).
    EnginePath path_;
    bool warm_ = false;
    std::string audioSink_;
    double volume_ = 1.0;
    std::shared_ptr<PlayerList> players_;
    std::shared_ptr<PipelineReaper> reaper_;
};

} // namespace orvane::os
