/*
 * Registration files each handler under its command and adds a line to the log; invoke() later
 * looks the command up, runs its handler and returns that handler's result.
 */
#pragma once
// Keeps the registered handlers so a test can send commands, and logs the registrations.
#include "platform/RemoteCommands.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::test {

class FakeRemoteCommands : public RemoteCommands {
public:
    void addHandler(RemoteCommand command, RemoteCommandHandler handler) override
    {
        // The entry for play reads "handler play", so the log shows the order of registration
        // across commands.
        log.push_back("handler " + name(command));
        handlers[command].push_back(std::move(handler));
    }

    // Runs the command's one handler as the desktop would.
    RemoteCommandResult invoke(RemoteCommand command)
    {
        const auto found = handlers.find(command);
        // The lists keep repeated registrations, so a command registered twice throws here just
        // like one never registered, instead of quietly running the first handler.
        if (found == handlers.end() || found->second.size() != 1) {
            throw std::logic_error("expected exactly one handler for " + name(command));
        }
        return found->second.front()();
    }

    static std::string name(RemoteCommand command)
    {
        switch (command) {
        case RemoteCommand::play:
            return "play";
        case RemoteCommand::pause:
            return "pause";
        case RemoteCommand::togglePlayPause:
            return "togglePlayPause";
        case RemoteCommand::skipForward:
            return "skipForward";
        case RemoteCommand::skipBackward:
            return "skipBackward";
        case RemoteCommand::nextTrack:
            return "nextTrack";
        case RemoteCommand::previousTrack:
            return "previousTrack";
        }
        // Reached only for a value that has no case above.
        return "?";
    }

    std::map<RemoteCommand, std::vector<RemoteCommandHandler>> handlers;
    std::vector<std::string> log;
};

} // namespace orvane::test
