#pragma once
// The program's settings: read from the defaults store, overridden by the environment.
#include "platform/DefaultsStore.h"
#include "platform/Platform.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Where a setting came from: the value built in, the defaults file, or the environment. A rejected
// value still names where it was read, since it decided what the program does instead.
enum class SettingSource { builtIn, file, environment };

struct SettingSources {
    SettingSource streamBaseURL = SettingSource::builtIn;
    SettingSource rewindHostMarker = SettingSource::builtIn;
    SettingSource updateFeedURL = SettingSource::builtIn;
    SettingSource audioSink = SettingSource::builtIn;
};

struct Settings {
    StreamSettings streams;
    std::string updateFeedURL;  // empty: no update feed
    std::string audioSink;      // a GStreamer sink description; empty: the desktop's default output
    SettingSources sources;
};

// Where the bundled demo broadcaster serves when nothing else is configured.
inline constexpr const char* kDefaultStreamBaseURL = "http://127.0.0.1:47600/hls/";
inline constexpr const char* kDefaultRewindHostMarker = "localhost";

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// Reads every setting, keeping only valid values. Each rejected value adds one line to
// `problems` naming the setting and why; the caller reports them.
Settings loadSettings(const DefaultsStore& defaults, const EnvironmentLookup& environment,
                      std::vector<std::string>& problems);

// Why `url` cannot serve as the stream base URL, or none when it can: an absolute http(s) URL
// ending in "/", https unless the host is the loopback interface.
std::optional<std::string> streamBaseURLProblem(const std::string& url);
// The same rules for the update feed, which need not end in "/".
std::optional<std::string> feedURLProblem(const std::string& url);
// True for 127.0.0.0/8, ::1 and localhost.
bool isLoopbackHost(const std::string& host);

} // namespace orvane
