#pragma once
// The desktop's media commands (media keys, media widgets). Handlers run on the main thread.
#include <functional>

namespace orvane {

enum class RemoteCommand {
    play,
    pause,
    togglePlayPause,
    // The player's own step forward or back in the stream (the desktop's seek by an offset).
    skipForward,
    skipBackward,
    // The desktop's next and previous: a radio has no tracks, the player skips by its step.
    nextTrack,
    previousTrack,
};

// What a handler did: `failed` when the command could not be carried out (play before any station).
enum class RemoteCommandResult {
    done,
    failed,
};

using RemoteCommandHandler = std::function<RemoteCommandResult()>;

class RemoteCommands {
public:
    virtual ~RemoteCommands() = default;
    // Registers a handler for the rest of the run; there is no way to remove it.
    virtual void addHandler(RemoteCommand command, RemoteCommandHandler handler) = 0;
};

} // namespace orvane
