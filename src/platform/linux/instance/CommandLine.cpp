/*
 * Turns the command line into an answer or into a command for the running instance.
 * readCommandLine() separates the option from its value and refuses unknown or surplus arguments;
 * it then writes the answer to `out`, or has readCommand() check the value and fill an
 * InstanceCommand. A refusal is one line on `err` and status 2, while an answer that cannot be
 * written gives status 1. The result holds an exit status or a command, and neither when there is
 * no argument.
 */
#include "instance/CommandLine.h"

#include "catalogue/OrvaneChannel.h"
#include "core/JsonDefaultsStore.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::os {

namespace {

// Exit statuses: a usage error is 2, as for most command-line tools; 1 when the answer could not
// be written (a closed or full standard output).
constexpr int kUsageError = 2;
constexpr int kWriteError = 1;

constexpr const char* kHelp =
    "Usage: orvanemenu [OPTION | COMMAND]\n"
    "A radio player in the desktop's status bar. Without an option it starts and shows its item\n"
    "in the tray; its menu plays the stations, Alt+1 ... Alt+5 start the five assigned to them.\n"
    "A second start hands over to the one already running and ends.\n"
    "\n"
    "Commands, for the running orvanemenu (started first when none runs):\n"
    "  --slot N          what Alt+N does (N = 1 to 5): start the station of that shortcut slot,\n"
    "                    or pause or resume it when it is the one playing\n"
    "  --play STATION    play that station (an id from --list-stations); one already playing\n"
    "                    goes on\n"
    "  --toggle          pause or resume the current station (as a middle click on the item)\n"
    "  --skip -15|+15    skip 15 seconds back or forward in the stream (as the media keys)\n"
    "  --quit            quit the running orvanemenu (nothing happens when none runs)\n"
    "Bind them to keys in the desktop or compositor where Alt+1 ... Alt+5 cannot work, e.g. in\n"
    "sway: bindsym Mod1+1 exec orvanemenu --slot 1\n"
    "\n"
    "Options:\n"
    "  --list-stations   print the station catalogue as JSON and exit\n"
    "  --print-settings  print the settings in effect, and where each comes from, as JSON and exit\n"
    "  -h, --help        print this help and exit\n"
    "  -V, --version     print the version and exit\n"
    "\n"
    "Exit status: 0 when done, 2 for a bad option, slot, station or skip (nothing changes), 1\n"
    "when the running orvanemenu could not act (an empty slot, no station yet) or cannot be\n"
    "reached.\n"
    "\n"
    "Settings are read from $XDG_CONFIG_HOME/orvanemenu/defaults.json and from the environment\n"
    "(ORVANEMENU_STREAM_BASE_URL, ORVANEMENU_REWIND_HOST_MARKER, ORVANEMENU_UPDATE_FEED_URL,\n"
    "ORVANEMENU_AUDIO_SINK), which wins over the file. See orvanemenu(1).\n"
    "\n"
    "Troubleshooting: ORVANEMENU_PLAYBIN=playbin or ORVANEMENU_PLAYBIN=playbin3 plays through that\n"
    "GStreamer element whatever GStreamer's version (by default playbin, and playbin3 from\n"
    "GStreamer 1.27 on).\n";

// The switch has no default, so a compiler that warns about unhandled enumerators points at a
// newly added source. The last return serves values outside the enumeration.
const char* sourceName(SettingSource source)
{
    switch (source) {
    case SettingSource::builtIn:
        return "default";
    case SettingSource::file:
        return "file";
    case SettingSource::environment:
        return "environment";
    }
    return "";
}

// Indented by four and ending in a line break, as scripts have always read it.
std::string indented(const nlohmann::json& document)
{
    // Bytes that are not valid UTF-8, which an environment variable may hold, come out as the
    // replacement character; the library's default handler would throw instead. Valid non-ASCII
    // text is printed as it is, not escaped.
    return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

// The array follows the order of allChannels(). nlohmann::json sorts the keys of an object, so
// they print as category, color, id, name whatever their order here.
std::string stationsJson()
{
    nlohmann::json stations = nlohmann::json::array();
    for (const OrvaneChannel& channel : OrvaneChannel::allChannels()) {
        stations.push_back({
            { "id", channel.id },
            { "name", channel.name },
            { "color", channel.color },
            { "category", categoryName(channel.category) },
        });
    }
    return indented(stations);
}

// Goes through readSettings(), so rejected values are reported on `err` and `out` receives nothing
// but JSON.
std::string settingsJson(std::FILE* err)
{
    const JsonDefaultsStore defaults(JsonDefaultsStore::defaultPath());
    const Settings settings = readSettings(defaults, err);
    auto entry = [](const std::string& value, SettingSource source) {
        return nlohmann::json { { "value", value }, { "source", sourceName(source) } };
    };
    return indented({
        { "streamBaseURL", entry(settings.streams.streamBaseURL, settings.sources.streamBaseURL) },
        { "rewindHostMarker", entry(settings.streams.rewindHostMarker, settings.sources.rewindHostMarker) },
        { "updateFeedURL", entry(settings.updateFeedURL, settings.sources.updateFeedURL) },
        { "audioSink", entry(settings.audioSink, settings.sources.audioSink) },
    });
}

int write(std::string_view text, std::FILE* out, std::FILE* err)
{
    // Output is buffered, so fwrite() can succeed for text that a full disk refuses later; only
    // the flush shows that. It stands first in the condition so that it also runs after a short
    // write.
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fflush(out) != 0 || !written) {
        std::fprintf(err, "orvanemenu: cannot write to standard output: %s\n", std::strerror(errno));
        return kWriteError;
    }
    return EXIT_SUCCESS;
}

} // namespace

std::optional<std::string> environmentValue(const char* name)
{
    // A variable that is set but empty gives an empty string, not none. The copy keeps the value
    // valid if the environment changes later.
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

Settings readSettings(const DefaultsStore& defaults, std::FILE* err)
{
    std::vector<std::string> problems;
    // Problems are collected first and printed afterwards. They do not stop the load: the settings
    // are returned either way.
    Settings settings = loadSettings(defaults, environmentValue, problems);
    for (const std::string& problem : problems)
        std::fprintf(err, "orvanemenu: %s\n", problem.c_str());
    return settings;
}

namespace {

// Returns the status it stands for, so a caller can print the line and fill in the exit status in
// one expression.
int refuse(std::FILE* err, const std::string& line)
{
    std::fprintf(err, "orvanemenu: %s (see orvanemenu --help)\n", line.c_str());
    return kUsageError;
}

// The command an option names, its argument checked here so that a bad one never reaches the
// running program.
CommandLineRequest readCommand(const std::string& option, const std::optional<std::string>& value, std::FILE* err)
{
    InstanceCommand command;
    // readCommandLine() lets only the five command options through, with a value for the three
    // that take one. So *value is set wherever it is read, and the last branch can only be --quit.
    if (option == "--slot") {
        // As the key's digit: one of 1 to 5, nothing around it.
        const std::string& slot = *value;
        if (slot.size() != 1 || slot[0] < '1' || slot[0] > '5')
            return CommandLineRequest { refuse(err, "--slot takes a shortcut slot from 1 to 5, not '" + slot + "'"),
                {} };
        command.kind = InstanceCommand::Kind::slot;
        // '3' - '0' is 3. The number stays as typed; InstanceService::run() subtracts 1 before it
        // calls the slot handler.
        command.slot = slot[0] - '0';
    } else if (option == "--play") {
        command.kind = InstanceCommand::Kind::play;
        // Stored before the check because describeOutcome() reads the id from the command for its
        // message, the same text the running instance gives for an unknown station.
        command.station = *value;
        if (!channelWithId(OrvaneChannel::allChannels(), command.station))
            return CommandLineRequest { refuse(err, describeOutcome(AppCommandOutcome::unknownStation, command)), {} };
    } else if (option == "--skip") {
        command.kind = InstanceCommand::Kind::skip;
        // Compared as text, so "+015" and "15s" are refused. A bare "15" counts as forward.
        if (*value == "-15")
            command.seconds = -15;
        else if (*value == "+15" || *value == "15")
            command.seconds = 15;
        else
            return CommandLineRequest {
                refuse(err, "--skip takes -15 or +15 (seconds back or forward), not '" + *value + "'"), {}
            };
    } else if (option == "--toggle") {
        command.kind = InstanceCommand::Kind::toggle;
    } else { // --quit
        command.kind = InstanceCommand::Kind::quit;
    }
    // With no exit status set, the caller knows that the command still has to be carried out.
    return CommandLineRequest { std::nullopt, std::move(command) };
}

// An option missing here keeps any "=" as part of its name, so --toggle=1 ends as an unknown
// option.
bool takesValue(const std::string& option)
{
    return option == "--slot" || option == "--play" || option == "--skip";
}

} // namespace

CommandLineRequest readCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err)
{
    // Covers an argc of 0 too, so argv[1] is read only when it exists.
    if (argc < 2)
        return {};
    std::string option = argv[1];
    // A command's argument follows it, or is joined to it by "=" (--slot=2). It is taken as it
    // is, even when it starts with "-" (--skip -15).
    std::optional<std::string> value;
    // The number of argv entries taken, the program's name included: 2 for "--toggle" or
    // "--slot=2", 3 for "--slot 2". It is therefore also the index of the first surplus argument.
    int used = 2;
    if (const std::size_t equals = option.find('=');
        option.starts_with("--") && equals != std::string::npos && takesValue(option.substr(0, equals))) {
        // The value is copied before the resize cuts it off. The split is at the first "=", so
        // "--play=a=b" asks for "a=b", and "--slot=" gives an empty value that readCommand()
        // refuses.
        value = option.substr(equals + 1);
        option.resize(equals);
    } else if (takesValue(option)) {
        if (argc < 3) {
            const char* what = option == "--slot" ? "a shortcut slot from 1 to 5"
                : option == "--play"              ? "a station id (orvanemenu --list-stations lists them)"
                                                  : "-15 or +15";
            return { refuse(err, option + " needs " + what), {} };
        }
        value = argv[2];
        used = 3;
    }
    const bool known = option == "--help" || option == "-h" || option == "--version" || option == "-V"
        || option == "--list-stations" || option == "--print-settings" || option == "--toggle" || option == "--quit"
        || takesValue(option);
    if (!known) {
        std::fprintf(err, "orvanemenu: %s '%s' (see orvanemenu --help)\n",
            option.starts_with('-') ? "unknown option" : "unexpected argument", argv[1]);
        return { kUsageError, {} };
    }
    // Checked before anything is answered, so "--help x" prints no help and ends with 2.
    if (argc > used) {
        std::fprintf(err, "orvanemenu: unexpected argument '%s' (see orvanemenu --help)\n", argv[used]);
        return { kUsageError, {} };
    }
    if (option == "--help" || option == "-h")
        return { write(kHelp, out, err), {} };
    if (option == "--version" || option == "-V")
        return { write("orvanemenu " ORVANE_VERSION "\n", out, err), {} };
    if (option == "--list-stations")
        return { write(stationsJson(), out, err), {} };
    // `err` is passed twice: for settings that are rejected while loading, and for a failed write.
    if (option == "--print-settings")
        return { write(settingsJson(err), out, err), {} };
    // What remains is --toggle, --quit or an option whose value is present but not yet checked.
    return readCommand(option, value, err);
}

} // namespace orvane::os
