/*
 * Looks each setting up in the environment, then in the defaults store, and falls back on a
 * built-in value when neither has one. loadSettings passes URLs to the two problem functions,
 * which share urlProblem's rules on scheme, credentials and host, and turns a returned reason into
 * a line for the caller. A refused value does not bring the built-in one back: the setting is left
 * empty.
 */
#include "settings/Settings.h"

#include "settings/Url.h"

#include <algorithm>
#include <cctype>

namespace orvane {

namespace {

std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::optional<std::string> urlProblem(const std::string& url)
{
    const auto parsed = parseURL(url);
    if (!parsed)
        return "not an absolute http or https URL";
    // Tested before the https case below, so credentials are refused whatever the scheme.
    if (parsed->hasUserInfo)
        return "it must not carry a user name or password, which would end up in requests and logs";
    if (parsed->scheme == "https")
        return std::nullopt;
    // parseURL keeps the host as written while isLoopbackHost compares exact lower-case text
    // without brackets, so "LocalHost" becomes "localhost" and "[::1]" becomes "::1" first.
    std::string host = lowercase(parsed->host);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (isLoopbackHost(host))
        return std::nullopt;
    return "plain http is accepted only for this machine (127.0.0.1, ::1, localhost); use https";
}

bool isHostNameText(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':';
    });
}

} // namespace

bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "::1")
        return true;
    // 127.0.0.0/8 written as a dotted quad.
    if (host.rfind("127.", 0) != 0)
        return false;
    int parts = 0;
    std::size_t start = 0;
    // The test is <= so that a trailing dot shows up as an empty last part: "127.0.0.1." fails
    // there, and "127.1" ends with two parts and fails the count.
    while (start <= host.size()) {
        const std::size_t end = std::min(host.find('.', start), host.size());
        const std::string part = host.substr(start, end - start);
        // The order matters: std::stoi would throw on an empty or non-numeric part, and three
        // digits at most cannot overflow.
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit) || std::stoi(part) > 255)
            return false;
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}

std::optional<std::string> streamBaseURLProblem(const std::string& url)
{
    if (auto problem = urlProblem(url))
        return problem;
    // urlProblem has already refused an empty text, so back() has a character to read.
    if (url.back() != '/')
        return std::string("it must end in \"/\"");
    if (url.find_first_of("?#") != std::string::npos)
        return std::string("it must not hold a query or fragment");
    return std::nullopt;
}

std::optional<std::string> feedURLProblem(const std::string& url)
{
    return urlProblem(url);
}

Settings loadSettings(const DefaultsStore& defaults, const EnvironmentLookup& environment,
                      std::vector<std::string>& problems)
{
    // The environment wins over the defaults file, which wins over the built-in value.
    auto read = [&](const char* key, const char* variable,
                    SettingSource& source) -> std::optional<std::pair<std::string, std::string>> {
        // Any value found ends the search, even an empty one, so an empty variable still hides the
        // defaults store.
        if (auto value = environment(variable)) {
            source = SettingSource::environment;
            return std::make_pair(*value, std::string(variable));
        }
        if (auto value = defaults.stringForKey(key)) {
            source = SettingSource::file;
            return std::make_pair(*value, std::string("setting ") + key);
        }
        return std::nullopt;
    };
    auto reject = [&](const std::string& source, const std::string& value, const std::string& why,
                      const std::string& consequence) {
        problems.push_back(source + " \"" + value + "\" is not used: " + why + "; " + consequence);
    };

    Settings settings;
    settings.streams.streamBaseURL = kDefaultStreamBaseURL;
    settings.streams.rewindHostMarker = kDefaultRewindHostMarker;

    if (auto base = read("streamBaseURL", "ORVANEMENU_STREAM_BASE_URL", settings.sources.streamBaseURL)) {
        if (auto why = streamBaseURLProblem(base->first)) {
            reject(base->second, base->first, *why, "no station will play until it is fixed");
            // Cleared because the built-in address set above would otherwise stay in use.
            settings.streams.streamBaseURL.clear();
        } else {
            settings.streams.streamBaseURL = base->first;
        }
    }
    if (auto marker = read("rewindHostMarker", "ORVANEMENU_REWIND_HOST_MARKER", settings.sources.rewindHostMarker)) {
        if (!isHostNameText(marker->first)) {
            reject(marker->second, marker->first, "it is not a host name",
                   "stations play without rewind until it is fixed");
            // rewindableURLFromPlaylist returns none for an empty marker, which is what turns
            // rewind off.
            settings.streams.rewindHostMarker.clear();
        } else {
            settings.streams.rewindHostMarker = marker->first;
        }
    }
    if (auto feed = read("updateFeedURL", "ORVANEMENU_UPDATE_FEED_URL", settings.sources.updateFeedURL)) {
        if (feed->first.empty()) {
            // An empty value switches the feed off.
        } else if (auto why = feedURLProblem(feed->first)) {
            reject(feed->second, feed->first, *why, "updates are not checked until it is fixed");
        } else {
            settings.updateFeedURL = feed->first;
        }
    }
    if (auto sink = read("audioSink", "ORVANEMENU_AUDIO_SINK", settings.sources.audioSink))
        settings.audioSink = sink->first;
    return settings;
}

} // namespace orvane
