#pragma once
// The program's single playback object.
#include "catalogue/OrvaneChannel.h"
#include "platform/HttpClient.h"
#include "platform/MainThread.h"
#include "platform/MediaPlayer.h"
#include "platform/NowPlaying.h"
#include "platform/Platform.h"
#include "platform/RemoteCommands.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
    // Only create() can construct, yet std::make_shared still reaches the constructor.
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    // The step of every skip the desktop asks for, back or forward.
    static constexpr std::chrono::seconds skipInterval { 15 };

    struct Services {
        MediaEngine& media;
        NowPlaying& nowPlaying;
        RemoteCommands& remoteCommands;
        HttpClient& http;
        MainThreadDispatcher& mainThread;
        StreamSettings streams;
    };

    // Makes the player and installs its remote command handlers (which hold it weakly).
    static std::shared_ptr<AudioPlayer> create(Services services);
    AudioPlayer(ConstructionKey, Services services);

    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    bool isPlaying() const;
    // Makes `channel` current at once; its stream is resolved off the main thread and installed
    // later, on the main thread, if the station is still current then.
    void play(const OrvaneChannel& channel);
    void pause();
    void resume();
    // Moves the play position by `by`, kept within the seekable range (see skip's rules).
    void skip(std::chrono::nanoseconds by);

    const std::optional<OrvaneChannel>& currentChannel() const { return currentChannel_; }
    std::function<void()> onStateChange;

private:
    // Lets the unit tests reach updateNowPlaying with a programme name, which nothing else passes.
    friend struct AudioPlayerTestAccess;

    void updateNowPlaying(std::optional<std::string> programName = std::nullopt);
    void setupRemoteCommands();
    bool hasPlayer() const { return player_ != nullptr; }
    void notifyStateChange();
    void installPlayer(const OrvaneChannel& channel, const std::string& url);
    // What the remote toggle does; unlike the menu's toggle it restarts a station without a player.
    void togglePlayPauseFromRemote();

    Services services_;
    std::unique_ptr<MediaPlayer> player_;
    std::optional<OrvaneChannel> currentChannel_;
};

} // namespace orvane
