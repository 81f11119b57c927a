/*
 * Answers the options that print something and exit, and lends start-up its reading of the
 * environment and the settings. answerCommandLine picks the option, a helper builds the whole text
 * in memory, and write sends it out and turns the outcome into the exit status. Answers go to
 * `out` and complaints to `err`, so a script can parse the JSON even when a setting was rejected.
 * The printed settings come through readSettings, the same function offered to the rest of the
 * program.
 */
#include "core/CommandLine.h"

#include "catalogue/OrvaneChannel.h"
#include "core/JsonDefaultsStore.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace orvane::os {

namespace {

// Exit statuses: a usage error is 2, as for most command-line tools; 1 when the answer could not
// be written (a closed or full standard output).
constexpr int kUsageError = 2;
constexpr int kWriteError = 1;

constexpr const char* kHelp =
    "Usage: orvanemenu [OPTION]\n"
    "A radio player in the desktop's status bar. Without an option it starts and shows its item\n"
    "in the tray; its menu plays the stations, Alt+1 ... Alt+5 start the five assigned to them.\n"
    "\n"
    "  --list-stations   print the station catalogue as JSON and exit\n"
    "  --print-settings  print the settings in effect, and where each comes from, as JSON and exit\n"
    "  -h, --help        print this help and exit\n"
    "  -V, --version     print the version and exit\n"
    "\n"
    "Settings are read from $XDG_CONFIG_HOME/orvanemenu/defaults.json and from the environment\n"
    "(ORVANEMENU_STREAM_BASE_URL, ORVANEMENU_REWIND_HOST_MARKER, ORVANEMENU_UPDATE_FEED_URL,\n"
    "ORVANEMENU_AUDIO_SINK), which wins over the file. See orvanemenu(1).\n"
    "\n"
    "Troubleshooting: ORVANEMENU_PLAYBIN=playbin or ORVANEMENU_PLAYBIN=playbin3 plays through that\n"
    "GStreamer element whatever GStreamer's version (by default playbin, and playbin3 from\n"
    "GStreamer 1.27 on).\n";

// These words are part of the JSON that scripts read. The switch has no default label, so a
// compiler can warn when a new SettingSource lacks a case.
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
    // Bytes that are not UTF-8, which an environment variable may hold, become replacement
    // characters; the library's default handler would throw on them.
    return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

std::string stationsJson()
{
    // Made an array explicitly: an empty catalogue then prints as [], where a default-constructed
    // value would print as null.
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
    // The text may only reach the stream's buffer here, so a full disk can first show at the
    // flush. The flush comes first in the condition so that it runs even after a short write.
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
    // A variable set to nothing gives an empty string, not none.
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

Settings readSettings(const DefaultsStore& defaults, std::FILE* err)
{
    std::vector<std::string> problems;
    Settings settings = loadSettings(defaults, environmentValue, problems);
    for (const std::string& problem : problems)
        std::fprintf(err, "orvanemenu: %s\n", problem.c_str());
    return settings;
}

std::optional<int> answerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err)
{
    // Only the program name, or not even that: nothing to answer, so the program starts.
    if (argc < 2)
        return std::nullopt;
    const std::string option = argv[1];
    // Checked before the option itself, so `--help extra` prints no help: it names 'extra' and
    // returns 2.
    if (argc > 2) {
        std::fprintf(err, "orvanemenu: unexpected argument '%s' (see orvanemenu --help)\n", argv[2]);
        return kUsageError;
    }
    if (option == "--help" || option == "-h")
        return write(kHelp, out, err);
    if (option == "--version" || option == "-V")
        return write("orvanemenu " ORVANE_VERSION "\n", out, err);
    if (option == "--list-stations")
        return write(stationsJson(), out, err);
    if (option == "--print-settings")
        return write(settingsJson(err), out, err);
    // `-x` is reported as an unknown option, `play` as an unexpected argument.
    std::fprintf(err, "orvanemenu: %s '%s' (see orvanemenu --help)\n",
                 option.starts_with('-') ? "unknown option" : "unexpected argument", option.c_str());
    return kUsageError;
}

} // namespace orvane::os
