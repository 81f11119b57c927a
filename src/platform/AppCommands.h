#pragma once
// Commands another start of the program hands to the one already running (`orvanemenu --slot 2`,
// bound to a key by the desktop or the compositor). Handlers run on the main thread.
#include <cstdint>
#include <functional>
#include <string>

namespace orvane {

// What a command did, or why it did nothing.
enum class AppCommandOutcome {
    done,
    unknownSlot, // not one of the shortcut slots
    emptySlot, // a slot that holds no station of the catalogue
    unknownStation, // no station of the catalogue has this id
    noStation, // no station has been chosen yet: nothing to toggle or skip
    invalidSkip, // a skip other than the player's own step back or forward
};

struct AppCommandHandlers {
    // The press of slot `slot`'s hot key (0 for Alt+1).
    std::function<AppCommandOutcome(int64_t slot)> pressSlot;
    // The station with this catalogue id plays.
    std::function<AppCommandOutcome(const std::string& stationId)> play;
    // The current station paused or resumed.
    std::function<AppCommandOutcome()> toggle;
    // A skip of `seconds` (−15 or +15) in the current stream.
    std::function<AppCommandOutcome(int seconds)> skip;
};

class AppCommandCenter {
public:
    virtual ~AppCommandCenter() = default;
    // Installs the handlers for the rest of the run; commands that came before wait for them.
    virtual void setHandlers(AppCommandHandlers handlers) = 0;
};

} // namespace orvane
