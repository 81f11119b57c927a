#pragma once
// A command for the running program, as the command line names it and as it travels on the
// session bus to the process that owns the program's bus name.
#include "platform/AppCommands.h"

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::os {

// The program's application id (its AppStream component), owned on the session bus by the one
// running instance, which exports the command object at the path of the same name.
inline constexpr const char* kInstanceBusName = "org.orvanemenu.OrvaneMenu";
inline constexpr const char* kInstanceObjectPath = "/org/orvanemenu/OrvaneMenu";
inline constexpr const char* kInstanceInterface = "org.orvanemenu.OrvaneMenu";

struct InstanceCommand {
    enum class Kind {
        activate, // a start without a command: nothing to do but be there
        slot, // --slot N
        play, // --play STATION-ID
        toggle, // --toggle
        skip, // --skip -15|+15
        quit, // --quit
    };
    Kind kind = Kind::activate;
    int64_t slot = 0; // as the key's digit: 1 for Alt+1
    std::string station; // a catalogue id
    int seconds = 0; // -15 or +15

    // The bus method that carries the command, and its arguments (a floating tuple).
    const char* method() const;
    GVariant* arguments() const;
};

// What the command did, told as one line of standard error without the program's name, or an
// empty string when it was done.
std::string describeOutcome(AppCommandOutcome outcome, const InstanceCommand& command);

// The exit status a start reports for the outcome of its command: 0 when done, 2 when the
// command named what does not exist, 1 when the program could not act on it.
int exitStatusOf(AppCommandOutcome outcome);

// The D-Bus error name that carries an outcome other than done, and the outcome an error name
// carries (none for any other error).
const char* errorNameOf(AppCommandOutcome outcome);
std::optional<AppCommandOutcome> outcomeOfErrorName(std::string_view name);

} // namespace orvane::os
