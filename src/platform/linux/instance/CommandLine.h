#pragma once
// The command line, read before anything else starts: its answers need no bus, display or
// application object, so scripts can ask them anywhere.
#include "instance/InstanceCommand.h"
#include "settings/Settings.h"
#include "platform/DefaultsStore.h"

#include <cstdio>
#include <optional>
#include <string>

namespace orvane::os {

// The value of environment variable `name`; none when it is unset.
std::optional<std::string> environmentValue(const char* name);

// The settings as the program uses them; each rejected value is one line on `err`.
Settings readSettings(const DefaultsStore& defaults, std::FILE* err);

// What the command line asks for: an answer given here, or the program with a command for its
// running instance (--slot, --play, --toggle, --skip, --quit), or the program alone.
struct CommandLineRequest {
    // Set when the command line has been answered (or refused): the process exits with it.
    std::optional<int> exitStatus;
    std::optional<InstanceCommand> command;
};

// Answers --help, --version, --list-stations and --print-settings on `out`, and reads the
// commands, checking their arguments against the catalogue; anything else is one line on `err`
// and status 2.
CommandLineRequest readCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

} // namespace orvane::os
