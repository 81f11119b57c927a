#pragma once
// The desktop's media commands (media keys, media widgets). Handlers run on the main thread.
#include <functional>
#include <vector>

namespace orvane {

enum class RemoteCommand {
    play,
    pause,
    togglePlayPause,
    skipForward,
    skipBackward,
    nextTrack,
    previousTrack,
};

enum class RemoteCommandHandlerStatus : int {
    success = 0,
    commandFailed = 200,
};

using RemoteCommandHandler = std::function<RemoteCommandHandlerStatus()>;

class RemoteCommandCenter {
public:
    virtual ~RemoteCommandCenter() = default;
    // Registers a handler for the rest of the run; there is no way to remove it.
    virtual void addHandler(RemoteCommand command, RemoteCommandHandler handler) = 0;
    // Seconds advertised for the skip commands.
    virtual void setPreferredIntervals(RemoteCommand command, std::vector<double> seconds) = 0;
};

} // namespace orvane
