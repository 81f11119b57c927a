// The defaults file on a real file system.
#include "core/JsonDefaultsStore.h"
#include "core/VolumeControl.h"

#include "support/Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvane::os {
namespace {

using Json = nlohmann::json;
using orvane::testing::folderEntries;

// Uses EXPECT because GoogleTest's ASSERT macros return without a value and so need a void
// function. A missing file marks the test as failed, but the read still goes ahead.
std::string readAll(const std::string& path)
{
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    return orvane::testing::readFile(path);
}

// A failed ASSERT leaves only this helper; the calling test runs on, already marked as failed.
void writeAll(const std::string& path, const std::string& bytes)
{
    ASSERT_TRUE(orvane::testing::writeFile(path, bytes)) << path;
}

// The document in a file, or a discarded value when it is not JSON.
Json parsed(const std::string& path)
{
    return Json::parse(readAll(path), nullptr, false);
}

// GoogleTest builds a new fixture for each test, so each has its own temporary folder. The
// defaults file sits two folders below it, and neither exists until a test or the store makes
// them.
class DefaultsFile : public ::testing::Test {
protected:
    orvane::testing::TemporaryDir dir;
    std::string folder() const { return dir.path() + "/config/orvanemenu"; }
    std::string path() const { return folder() + "/defaults.json"; }
};

TEST_F(DefaultsFile, CreatesTheFolderAndReadsBackWhatItWrote)
{
    {
        // The inner scope ends this store before the next one opens, so the values checked below
        // must have come from the file and not from memory.
        JsonDefaultsStore store(path());
        EXPECT_FALSE(store.arrayForKey("hotkeyChannels").has_value());
        store.setStringArray("hotkeyChannels", {"orvane_pulse", "", "Fjälla"});
    }
    JsonDefaultsStore reread(path());
    const auto value = reread.arrayForKey("hotkeyChannels");
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->size(), 3u);
    EXPECT_EQ((*value)[0], "orvane_pulse");
    // An empty string is a stored value with its own place in the list; it must neither vanish nor
    // read as none.
    EXPECT_EQ((*value)[1], "");
    EXPECT_EQ((*value)[2], "Fjälla");
}

TEST_F(DefaultsFile, KeysItDoesNotKnowSurviveEveryWrite)
{
    // The foreign keys cover a nested object, a null and a fraction, which a store that kept only
    // strings and lists of strings would lose.
    writeAll(path(), R"({"streamBaseURL":"https://example.org/","future":{"nested":[1,2,{"x":null}]},"n":4.5})");
    JsonDefaultsStore store(path());
    store.setStringArray("hotkeyChannels", {"a", "b", "", "", ""});
    store.setString("lastUpdateCheck", "2026-01-01T00:00:00Z");
    const Json root = parsed(path());
    ASSERT_TRUE(root.is_object());
    EXPECT_EQ(root.value("streamBaseURL", ""), "https://example.org/");
    EXPECT_EQ(root.value("n", 0.0), 4.5);
    // Comparing the dumped text checks the nested value whole, including the null and the order of
    // the elements.
    EXPECT_EQ(root.value("future", Json()).dump(), R"({"nested":[1,2,{"x":null}]})");
    EXPECT_EQ(root.value("hotkeyChannels", Json()).size(), 5u);
}

TEST_F(DefaultsFile, NonStringElementsReadAsNone)
{
    // Elements that are not strings keep their positions as empty optionals, so "b" stays the
    // fourth. A value of the wrong kind reads as none only through the getter that does not fit
    // it.
    writeAll(path(), R"({"hotkeyChannels":["a",3,null,"b"],"single":"text"})");
    JsonDefaultsStore store(path());
    const auto value = store.arrayForKey("hotkeyChannels");
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->size(), 4u);
    EXPECT_EQ((*value)[0], "a");
    EXPECT_FALSE((*value)[1].has_value());
    EXPECT_FALSE((*value)[2].has_value());
    EXPECT_FALSE(store.arrayForKey("single").has_value());
    EXPECT_EQ(store.stringForKey("single"), "text");
}

// Nested arrays `depth` deep under one key of the top-level object.
std::string nested(int depth)
{
    // The enclosing object adds a level of its own, so `nested(1024)` is 1025 levels deep.
    return "{\"deep\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// The rejected contents cover cut-off JSON, a top level that is not an object, invalid UTF-8,
// numbers too large for a double, trailing characters, an empty file and too deep nesting. The
// case ending in a NUL byte passes its length, 4, because the string would otherwise stop before
// that byte.
TEST_F(DefaultsFile, UnreadableFileIsKeptAsideBeforeItIsReplaced)
{
    // Nesting beyond 1024 levels is refused: writing it back would recurse that deep.
    for (const std::string& bad : { std::string("{\"hotkeyChannels\": [\"a\""), std::string("[\"a\",\"b\"]"),
             std::string("\xff\xfe garbage"), std::string("{\"s\":\"\xc3\x28\"}"), std::string("{\"v\":1e400}"),
             std::string("{\"v\":-1e400}"), std::string("{} x"),
             std::string("{}\t\0", 4), std::string(""), nested(1024) }) {
        SCOPED_TRACE(bad.substr(0, 40));
        std::filesystem::remove(path());
        // A copy set aside in the previous round must not be there to satisfy this round's check.
        // Removing a file that does not exist is no error, so the first round passes too.
        std::filesystem::remove(path() + ".corrupt");
        writeAll(path(), bad);
        ::testing::internal::CaptureStderr();
        // Built while stderr is captured: the complaint has to come from opening the store, before
        // any value is asked for.
        JsonDefaultsStore store(path());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("defaults.json.corrupt"), std::string::npos) << said;
        EXPECT_FALSE(store.arrayForKey("hotkeyChannels").has_value());
        // Reading alone leaves the user's file where it is.
        EXPECT_EQ(readAll(path()), bad);
        // The first write is what sets the bad file aside, byte for byte, and puts a valid object
        // in its place.
        store.setStringArray("hotkeyChannels", {"x", "", "", "", ""});
        EXPECT_EQ(readAll(path() + ".corrupt"), bad);
        EXPECT_TRUE(parsed(path()).is_object());
    }
}


// The counterpart of the test above: these files must load without a word on stderr. They include
// a byte order mark, an integer too large for 64 bits, and 1023 arrays inside the object, which
// makes exactly the 1024 levels allowed.
TEST_F(DefaultsFile, IndentedFilesAndValuesAtTheEdgesRead)
{
    // An indented layout, and values at the edges of what reads (a number below the smallest
    // double reads as zero).
    for (const std::string& good :
        { std::string("{\n    \"hotkeyChannels\": [\n        \"orvane_pulse\",\n        \"\"\n    "
                      "],\n    \"volume\": 0.5\n}\n"),
            std::string("\xef\xbb\xbf{\"hotkeyChannels\":[\"orvane_pulse\",\"\"],\"v\":4.9e-324,\"w\":0e-400,\"x\":2e-324}"),
            std::string("{\"hotkeyChannels\":[\"orvane_pulse\",\"\"],\"n\":123456789012345678901234567890}"),
            "{\"hotkeyChannels\":[\"orvane_pulse\",\"\"],\"deep\":" + std::string(1023, '[') + std::string(1023, ']')
                + "}" }) {
        SCOPED_TRACE(good.substr(0, 40));
        writeAll(path(), good);
        ::testing::internal::CaptureStderr();
        JsonDefaultsStore store(path());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(store.arrayForKey("hotkeyChannels"), (DefaultsArray { "orvane_pulse", "" }));
        store.setString("lastUpdateCheck", "now");
        // A new store reads the file just written, which shows that these edge values can also be
        // written back without harm to the list.
        EXPECT_EQ(JsonDefaultsStore(path()).arrayForKey("hotkeyChannels"), (DefaultsArray { "orvane_pulse", "" }));
    }
}

TEST_F(DefaultsFile, AWriteReplacesTheFileALinkNamesAndKeepsItsPermissions)
{
    // A configuration kept elsewhere and linked into place, readable by its owner only.
    const std::string real = dir.path() + "/dotfiles/defaults.json";
    writeAll(real, R"({"streamBaseURL":"https://example.org/"})");
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    std::filesystem::create_directories(folder());
    // A relative link is resolved from the folder that holds it: two steps up from
    // config/orvanemenu is the temporary folder.
    ASSERT_EQ(symlink("../../dotfiles/defaults.json", path().c_str()), 0);

    JsonDefaultsStore(path()).setString("lastUpdateCheck", "now");
    // Renaming a new file over the link would leave a plain file here and the linked document
    // unchanged.
    EXPECT_TRUE(std::filesystem::is_symlink(path()));
    const Json document = parsed(real);
    ASSERT_TRUE(document.is_object());
    EXPECT_EQ(document.value("lastUpdateCheck", ""), "now");
    struct stat written {};
    ASSERT_EQ(stat(real.c_str(), &written), 0);
    // The mask drops the file type from the mode and keeps the permission bits along with setuid,
    // setgid and sticky.
    EXPECT_EQ(written.st_mode & 07777, 0600u);
    // Nothing is left beside either name.
    EXPECT_EQ(folderEntries(folder()), std::vector<std::string> { "defaults.json" });
    EXPECT_EQ(folderEntries(dir.path() + "/dotfiles"), std::vector<std::string> { "defaults.json" });
}

TEST_F(DefaultsFile, APathBlockedByAFileIsReportedAndTheValueKeptInMemory)
{
    // The folder cannot be made because a plain file stands where it should be.
    writeAll(folder(), "not a folder");
    JsonDefaultsStore store(path());
    ::testing::internal::CaptureStderr();
    store.setStringArray("hotkeyChannels", {"p", "", "", "", ""});
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("orvanemenu"), std::string::npos);
    // One failed write gives exactly one line, so the problem is neither hidden nor reported
    // twice.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    const auto value = store.arrayForKey("hotkeyChannels");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)[0], "p");
}

TEST_F(DefaultsFile, KillDuringWritesNeverLeavesATornFile)
{
    {
        // A complete file exists before the first round, so a child killed before its first write
        // still leaves something valid to read.
        JsonDefaultsStore store(path());
        store.setStringArray("hotkeyChannels", {"start", "", "", "", ""});
    }
    for (int round = 0; round < 15; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            JsonDefaultsStore store(path());
            // 2000 strings of 40 characters make about 80 KB per write, which gives the kill a
            // fair chance of landing in the middle of one. The letter changes with the round.
            std::vector<std::string> big(2000, std::string(40, char('a' + round % 26)));
            // The child must never leave this loop: if it did, it would carry on with the test as
            // a second copy of the process.
            for (;;)
                store.setStringArray("hotkeyChannels", big);
        }
        // The delay grows from 20 ms to 118 ms over the 15 rounds, so the kills land at different
        // points of the writing.
        usleep(useconds_t(20'000 + round * 7'000));
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is gone, so nothing is still writing when the file is read; it
        // also reaps the process.
        waitpid(child, &status, 0);
        const Json document = parsed(path());
        ASSERT_FALSE(document.is_discarded()) << "round " << round;
        ASSERT_TRUE(document.is_object() && document.value("hotkeyChannels", Json()).is_array()) << "round " << round;
    }
}

// Both ends of the range count as valid; a missing key, another type or a number outside the range
// gives full volume. The 1e400 row differs from the rest: it makes the whole file unreadable, so
// no key is left to read.
TEST_F(DefaultsFile, TheVolumeReadsAsFullUnlessANumberFromZeroToOneIsStored)
{
    struct Case {
        const char* stored;
        double reads;
    };
    const Case cases[] = {
        { "", 1.0 },
        { R"("volume": 0.25)", 0.25 },
        { R"("volume": 0)", 0.0 },
        { R"("volume": 1)", 1.0 },
        { R"("volume": "0.5")", 1.0 },
        { R"("volume": -0.01)", 1.0 },
        { R"("volume": 1.5)", 1.0 },
        { R"("volume": 1e400)", 1.0 },
        { R"("volume": null)", 1.0 },
        { R"("volume": [0.5])", 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each row is the inside of an object; the empty one becomes "{}", a file without the key.
        writeAll(path(), std::string("{") + c.stored + "}");
        JsonDefaultsStore store(path());
        EXPECT_EQ(VolumeControl(store).volume(), c.reads);
    }
}

// The calls run in sequence on one volume, and the list near the end holds one entry for each real
// change. Setting 0.4 again, NaN, a horizontal scroll and a delta of 0 add nothing, while -2 and 9
// are stored as 0 and 1.
TEST_F(DefaultsFile, TheVolumeIsStoredClampedAndAnnouncedOnlyWhenItChanges)
{
    JsonDefaultsStore store(path());
    VolumeControl volume(store);
    std::vector<double> announced;
    volume.addListener([&](double value) { announced.push_back(value); });
    volume.setVolume(0.4);
    volume.setVolume(0.4);
    volume.setVolume(std::nan(""));
    volume.setVolume(-2);
    volume.setVolume(9);
    // Wheel notches: vertical only, 5 % each, any part of 120 a whole notch.
    volume.scroll(-120, "vertical");
    // A single unit already counts as a full notch, taking 0.95 to 0.9, and the direction's name
    // matches whatever its case.
    volume.scroll(-1, "Vertical");
    volume.scroll(240, "horizontal");
    volume.scroll(0, "vertical");
    // 241 is two notches and a bit, so it counts as three: 0.9 - 0.15 = 0.75.
    volume.scroll(-241, "vertical");
    // The magnitude of INT_MIN does not fit in an int, so simply negating the delta would
    // overflow. The volume must end at 0.
    volume.scroll(INT_MIN, "vertical");
    // The doubles are compared exactly, so the steps must land on the very values written here,
    // with no rounding residue.
    EXPECT_EQ(announced, (std::vector<double> { 0.4, 0.0, 1.0, 0.95, 0.9, 0.75, 0.0 }));
    // Read through a new store, this shows that the last change reached the file and not just the
    // listener.
    EXPECT_EQ(JsonDefaultsStore(path()).numberForKey("volume"), 0.0);
    EXPECT_EQ(VolumeControl(store).volume(), 0.0);
}

} // namespace
} // namespace orvane::os
