#pragma once
// The command line, read before anything else starts: its answers need no bus, display or
// application object, so scripts can ask them anywhere.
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

// Answers --help, --version, --list-stations and --print-settings on `out`; anything else is one
// line on `err`. Returns the status to exit with, or none when there is nothing to answer and the
// program should start.
std::optional<int> answerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

} // namespace orvane::os
