// The defaults file as the program finds it on disk, whatever it holds: read, one setting
// written back, read again. nlohmann's own reader, under the program's stricter one, judges
// what a readable file holds.
#include "Check.h"
#include "settings/Settings.h"
#include "core/JsonDefaultsStore.h"

#include "support/Files.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using orvane::testing::readFile;

// The keys of a JSON object, in order.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// The keys the program reads, as it reads them.
struct Seen {
    std::optional<orvane::DefaultsArray> slots;
    std::vector<std::optional<std::string>> strings;
    bool operator==(const Seen&) const = default;
};

Seen readKeys(const orvane::DefaultsStore& store)
{
    Seen seen { store.arrayForKey("hotkeyChannels"), {} };
    for (const char* key : { "streamBaseURL", "rewindHostMarker", "updateFeedURL", "audioSink" })
        seen.strings.push_back(store.stringForKey(key));
    return seen;
}

// On tmpfs where there is one: every input is written and read back several times. Removed
// when the run ends.
const orvane::testing::TemporaryDir& directory()
{
    static const orvane::testing::TemporaryDir made(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FUZZ_CHECK(directory().isValid());
    const std::string path = directory().filePath("defaults.json");
    const std::string aside = path + ".corrupt";
    std::filesystem::remove(aside);
    const std::string original(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(orvane::testing::writeFile(path, original));

    Seen before;
    {
        orvane::os::JsonDefaultsStore store(path);
        before = readKeys(store);
        // Whatever the file holds, the settings keep only values that pass their own checks.
        std::vector<std::string> problems;
        const orvane::Settings settings
            = orvane::loadSettings(store, [](const char*) { return std::nullopt; }, problems);
        const std::string& base = settings.streams.streamBaseURL;
        FUZZ_CHECK(base.empty() || !orvane::streamBaseURLProblem(base));
        FUZZ_CHECK(settings.updateFeedURL.empty() || !orvane::feedURLProblem(settings.updateFeedURL));
        store.setString("fuzzProbe", "written");
    }

    const Json written = Json::parse(readFile(path), nullptr, false);
    FUZZ_CHECK(written.is_object() && written.contains("fuzzProbe") && written["fuzzProbe"] == "written");
    orvane::os::JsonDefaultsStore reread(path);
    if (std::filesystem::exists(aside)) {
        // An unreadable file is kept byte for byte, and nothing was read from it.
        FUZZ_CHECK(readFile(aside) == original);
        FUZZ_CHECK(before == (Seen { std::nullopt, { std::nullopt, std::nullopt, std::nullopt, std::nullopt } }));
        FUZZ_CHECK(written.size() == 1);
    } else {
        // A readable file keeps every key and every value the program reads through a write.
        Json expected = Json::parse(original, nullptr, false);
        FUZZ_CHECK(expected.is_object());
        expected["fuzzProbe"] = "written";
        FUZZ_CHECK(keysOf(written) == keysOf(expected));
        FUZZ_CHECK(readKeys(reread) == before);
    }
    return 0;
}
