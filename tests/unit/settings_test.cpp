/*
 * Tests the rules for stream base addresses and how loadSettings() combines its sources. A value
 * comes from the environment first, then from the stored defaults, then from the built-in value.
 * Both outer sources are replaced, the store by a map and the environment by a function, so the
 * real process environment plays no part. Rejected values are reported through the problems list,
 * while the returned settings hold an empty string in their place.
 */
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <map>

namespace orvane {
namespace {

// An in-memory store for string settings. The array half of the interface is stubbed: reads find
// nothing and writes are dropped.
class MapDefaults final : public DefaultsStore {
public:
    std::map<std::string, std::string> strings;
    std::optional<DefaultsArray> arrayForKey(const std::string&) const override { return std::nullopt; }
    void setStringArray(const std::string&, const std::vector<std::string>&) override {}
    std::optional<std::string> stringForKey(const std::string& key) const override
    {
        // Uses find() because the method is const and a missing key must give no value, which
        // differs from a stored empty string.
        auto found = strings.find(key);
        if (found == strings.end())
            return std::nullopt;
        return found->second;
    }
    void setString(const std::string& key, const std::string& value) override { strings[key] = value; }
};

struct BaseCase {
    std::string url;
    bool accepted;
};

TEST(Settings, StreamBaseURLRules)
{
    const BaseCase cases[] = {
        {"https://streams.example.org/hls/", true},
        {"https://streams.example.org:8443/a/b/", true},
        {"http://127.0.0.1:47600/hls/", true},
        {"http://127.8.9.10/x/", true},
        {"http://localhost:8000/", true},
        {"http://[::1]:8000/", true},
        {"http://streams.example.org/hls/", false}, // plain http off this machine
        {"http://127.0.0.1.example.org/", false},   // looks like loopback, is not
        {"http://127.0.0.256/", false},
        {"https://streams.example.org/hls", false}, // must end in "/"
        {"https://user:pw@streams.example.org/", false},
        {"https://streams.example.org/a b/", false},
        {"file:///tmp/", false},
        {"ftp://streams.example.org/", false},
        {"https:///", false},
        {"streams.example.org/", false},
        {"https://streams.example.org/?x=/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!streamBaseURLProblem(c.url).has_value(), c.accepted) << c.url;
}

TEST(Settings, EnvironmentOverridesFileAndBadValuesAreReportedOnce)
{
    MapDefaults defaults;
    defaults.strings["streamBaseURL"] = "https://file.example.org/";
    defaults.strings["rewindHostMarker"] = "dvr.example.org";
    defaults.strings["updateFeedURL"] = "http://updates.example.org/feed.json";
    defaults.strings["audioSink"] = "pulsesink";
    // Just the base address is set here, so the other settings fall through to the stored values.
    std::map<std::string, std::string> env{{"ORVANEMENU_STREAM_BASE_URL", "https://env.example.org/"}};
    std::vector<std::string> problems;
    const Settings settings = loadSettings(
        defaults,
        [&](const char* name) -> std::optional<std::string> {
            auto found = env.find(name);
            if (found == env.end())
                return std::nullopt;
            return found->second;
        },
        problems);
    EXPECT_EQ(settings.streams.streamBaseURL, "https://env.example.org/");
    EXPECT_EQ(settings.streams.rewindHostMarker, "dvr.example.org");
    EXPECT_EQ(settings.audioSink, "pulsesink");
    // The plain http feed address is rejected and left empty. It accounts for the single problem
    // expected below.
    EXPECT_EQ(settings.updateFeedURL, "");
    // Must stop the test on a mismatch, since the next line reads the first element.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("updateFeedURL"), std::string::npos) << problems[0];
}

TEST(Settings, NothingConfiguredUsesTheDemoBroadcaster)
{
    MapDefaults defaults;
    std::vector<std::string> problems;
    const Settings settings = loadSettings(defaults, [](const char*) { return std::nullopt; }, problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(settings.streams.streamBaseURL, kDefaultStreamBaseURL);
    EXPECT_EQ(settings.streams.rewindHostMarker, kDefaultRewindHostMarker);
    EXPECT_EQ(settings.updateFeedURL, "");
    // The built-in address has to pass the same rule as a configured one.
    EXPECT_FALSE(streamBaseURLProblem(kDefaultStreamBaseURL).has_value());
}

TEST(Settings, RejectedBaseURLLeavesNoSourceToPlay)
{
    MapDefaults defaults;
    defaults.strings["streamBaseURL"] = "http://radio.example.org/";
    std::vector<std::string> problems;
    const Settings settings = loadSettings(defaults, [](const char*) { return std::nullopt; }, problems);
    // A rejected address does not fall back to the built-in one; the setting stays empty and the
    // problem names its key.
    EXPECT_EQ(settings.streams.streamBaseURL, "");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("streamBaseURL"), std::string::npos);
}

TEST(Settings, EachSettingNamesWhereItCameFrom)
{
    // Built in, from the file, from the environment over the file, and a rejected value from the file.
    MapDefaults defaults;
    defaults.strings["rewindHostMarker"] = "dvr.example.org";
    defaults.strings["audioSink"] = "pulsesink";
    defaults.strings["updateFeedURL"] = "http://updates.example.org/feed.json";
    std::vector<std::string> problems;
    const Settings settings = loadSettings(
        defaults,
        [](const char* name) -> std::optional<std::string> {
            // Converted to std::string because comparing two char pointers would compare addresses
            // and not text.
            if (std::string(name) == "ORVANEMENU_AUDIO_SINK")
                return "alsasink";
            return std::nullopt;
        },
        problems);
    EXPECT_EQ(settings.sources.streamBaseURL, SettingSource::builtIn);
    EXPECT_EQ(settings.sources.rewindHostMarker, SettingSource::file);
    EXPECT_EQ(settings.sources.audioSink, SettingSource::environment);
    EXPECT_EQ(settings.audioSink, "alsasink");
    // The source records where the value was found, even though that value was rejected and the
    // setting is empty.
    EXPECT_EQ(settings.sources.updateFeedURL, SettingSource::file);
    EXPECT_EQ(settings.updateFeedURL, "");
    EXPECT_EQ(problems.size(), 1u);
}

} // namespace
} // namespace orvane
