/*
 * Translates commands and their outcomes between the program's own types, the session bus and the
 * shell. method() and arguments() describe the call that InstanceService receives. errorNameOf()
 * and outcomeOfErrorName() share one table, so a refusal sent as an error name can be turned back
 * into the same outcome, then worded by describeOutcome() and given a status by exitStatusOf().
 */
#include "instance/InstanceCommand.h"

#include <array>
#include <utility>

namespace orvane::os {

namespace {

// `done` has no entry because success travels as an ordinary reply. The size must match the list:
// a larger one would leave a null name for outcomeOfErrorName() to compare with.
constexpr std::array<std::pair<AppCommandOutcome, const char*>, 5> kErrorNames { {
    { AppCommandOutcome::unknownSlot, "org.orvanemenu.OrvaneMenu.Error.UnknownSlot" },
    { AppCommandOutcome::emptySlot, "org.orvanemenu.OrvaneMenu.Error.EmptySlot" },
    { AppCommandOutcome::unknownStation, "org.orvanemenu.OrvaneMenu.Error.UnknownStation" },
    { AppCommandOutcome::noStation, "org.orvanemenu.OrvaneMenu.Error.NoStation" },
    { AppCommandOutcome::invalidSkip, "org.orvanemenu.OrvaneMenu.Error.InvalidSkip" },
} };

// The usage errors of the command line; the bus is another way to make them.
constexpr int kUsageError = 2;
constexpr int kRefused = 1;

} // namespace

// These names must match the interface InstanceService exports and the comparisons in its
// onMethodCall(), where a name it does not compare falls through to quit.
const char* InstanceCommand::method() const
{
    switch (kind) {
    case Kind::activate:
        return "Activate";
    case Kind::slot:
        return "PressSlot";
    case Kind::play:
        return "Play";
    case Kind::toggle:
        return "Toggle";
    case Kind::skip:
        return "Skip";
    case Kind::quit:
        return "Quit";
    }
    return "Activate";
}

// The casts matter: g_variant_new() is variadic and reads exactly the type its format names, so an
// int64_t passed for "u" would be misread. Kinds without arguments give null, not an empty tuple.
GVariant* InstanceCommand::arguments() const
{
    switch (kind) {
    case Kind::slot:
        return g_variant_new("(u)", guint32(slot));
    case Kind::play:
        return g_variant_new("(s)", station.c_str());
    case Kind::skip:
        return g_variant_new("(i)", gint32(seconds));
    case Kind::activate:
    case Kind::toggle:
    case Kind::quit:
        break;
    }
    return nullptr;
}

std::string describeOutcome(AppCommandOutcome outcome, const InstanceCommand& command)
{
    switch (outcome) {
    case AppCommandOutcome::done:
        return {};
    case AppCommandOutcome::unknownSlot:
        return "there is no shortcut slot " + std::to_string(command.slot) + "; the slots are 1 to 5";
    case AppCommandOutcome::emptySlot:
        return "shortcut slot " + std::to_string(command.slot)
            + " holds no station; nothing changes (assign one under Keyboard Shortcuts in the menu)";
    case AppCommandOutcome::unknownStation:
        return "no station '" + command.station + "' in the catalogue (orvanemenu --list-stations lists them)";
    case AppCommandOutcome::noStation:
        return "no station has been chosen yet; nothing changes";
    case AppCommandOutcome::invalidSkip:
        return "a skip is -15 or +15 seconds";
    }
    return {};
}

int exitStatusOf(AppCommandOutcome outcome)
{
    switch (outcome) {
    case AppCommandOutcome::done:
        return 0;
    case AppCommandOutcome::unknownSlot:
    case AppCommandOutcome::unknownStation:
    case AppCommandOutcome::invalidSkip:
        return kUsageError;
    case AppCommandOutcome::emptySlot:
    case AppCommandOutcome::noStation:
        return kRefused;
    }
    // A value outside the enumeration counts as a refusal, never as success.
    return kRefused;
}

const char* errorNameOf(AppCommandOutcome outcome)
{
    for (const auto& [known, name] : kErrorNames) {
        if (known == outcome)
            return name;
    }
    // Also what `done` would get, so callers handle success first, as runPending() does. This name
    // is not in the table and reads back as none.
    return "org.orvanemenu.OrvaneMenu.Error.Failed";
}

std::optional<AppCommandOutcome> outcomeOfErrorName(std::string_view name)
{
    for (const auto& [outcome, known] : kErrorNames) {
        if (name == known)
            return outcome;
    }
    return std::nullopt;
}

} // namespace orvane::os
