// The autostart entry on a real file system.
#include "tray/XdgLoginItem.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::os {
namespace {

using orvane::testing::folderEntries;
using orvane::testing::readFile;
using orvane::testing::TemporaryDir;

// ASSERT_TRUE leaves only this helper on failure, so the calling test carries on. The test for
// hidden entries does not make the autostart folder first and relies on writeFile to create it.
void write(const std::string& path, const std::string& contents)
{
    ASSERT_TRUE(orvane::testing::writeFile(path, contents)) << path;
}

// Traced for /a"b: quoting gives /a\"b, and doubling then gives /a\\"b. A newline or tab comes out
// as \n or \t with a single backslash, because that escape belongs to the string level and must
// not be doubled again. Spaces, apostrophes and characters beyond ASCII pass through unchanged
// inside the quotes.
TEST(TrayLoginItem, ExecQuotesAndEscapesEveryReservedCharacter)
{
    // Quoting escapes " ` $ \ with a backslash, % becomes %%, and then the string escapes
    // double every backslash, so a literal backslash ends up as four.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "/usr/bin/orvanemenu", "\"/usr/bin/orvanemenu\"" },
        { "/opt/My Apps/orvanemenu", "\"/opt/My Apps/orvanemenu\"" },
        { "/a\"b", "\"/a\\\\\"b\"" },
        { "/a`b", "\"/a\\\\`b\"" },
        { "/a$HOME", "\"/a\\\\$HOME\"" },
        { "/a\\b", "\"/a\\\\\\\\b\"" },
        { "/100%/%f", "\"/100%%/%%f\"" },
        { "/new\nline", "\"/new\\nline\"" },
        { "/tab\there\r", "\"/tab\\there\\r\"" },
        { "/caf\u00e9/'x'/\U0001f4fb", "\"/caf\u00e9/'x'/\U0001f4fb\"" },
    };
    for (const auto& [program, exec] : cases)
        EXPECT_EQ(XdgLoginItem::execValue(program), exec) << program;
}

TEST(TrayLoginItem, RegisterWritesTheEntryAndUnregisterRemovesIt)
{
    TemporaryDir home;
    // Neither config nor autostart exists yet, so registerItem has to create both levels itself.
    const std::string entry = home.filePath("config/autostart/orvanemenu.desktop");
    XdgLoginItem item(entry, "/opt/Orvane Menu/orvanemenu");
    EXPECT_FALSE(item.isEnabled());

    std::string error;
    ASSERT_TRUE(item.registerItem(error)) << error;
    EXPECT_TRUE(item.isEnabled());
    const std::string contents = readFile(entry);
    EXPECT_TRUE(contents.starts_with("[Desktop Entry]\n"));
    // The newline on each side makes the match a complete line, so a longer value or a key that
    // merely ends in Type would not pass.
    EXPECT_NE(contents.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(contents.find("\nExec=\"/opt/Orvane Menu/orvanemenu\"\n"), std::string::npos);
    // Written whole through a temporary file: nothing else is left in the folder.
    EXPECT_EQ(folderEntries(home.filePath("config/autostart")), std::vector<std::string> { "orvanemenu.desktop" });

    // Registering over an existing entry has to succeed and leave the same bytes, so a repeated
    // call is harmless.
    ASSERT_TRUE(item.registerItem(error)) << error;
    EXPECT_EQ(readFile(entry), contents);

    ASSERT_TRUE(item.unregisterItem(error)) << error;
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(item.isEnabled());
    // Already gone is no failure.
    EXPECT_TRUE(item.unregisterItem(error));
}

TEST(TrayLoginItem, AHiddenEntryIsNotEnabled)
{
    TemporaryDir home;
    const std::string entry = home.filePath("autostart/orvanemenu.desktop");
    XdgLoginItem item(entry, "/usr/bin/orvanemenu");
    const std::vector<std::pair<std::string, bool>> cases {
        { "[Desktop Entry]\nType=Application\nExec=orvanemenu\nHidden=true\n", false },
        { "[Desktop Entry]\nHidden = true\nExec=orvanemenu\n", false },
        { "[Desktop Entry]\nType=Application\nHidden=false\n", true },
        // Hidden belongs to the main group only.
        { "[Desktop Entry]\nType=Application\n[Desktop Action x]\nHidden=true\n", true },
        { "[Desktop Entry]\n#Hidden=true\n", true },
    };
    // One item object sees all the contents in turn at the same path, so isEnabled has to read the
    // file on each call instead of remembering an earlier answer.
    for (const auto& [contents, enabled] : cases) {
        write(entry, contents);
        EXPECT_EQ(item.isEnabled(), enabled) << contents;
    }
}

TEST(TrayLoginItem, AFolderThatCannotBeMadeFailsWithTheReason)
{
    TemporaryDir home;
    // The config "folder" is a file, so autostart/ cannot be created in it.
    write(home.filePath("config"), "not a folder");
    XdgLoginItem item(home.filePath("config/autostart/orvanemenu.desktop"), "/usr/bin/orvanemenu");
    std::string error;
    // The reason has to name the folder that could not be made. isEnabled must also answer false,
    // without failing, when a part of the entry's path is a plain file.
    EXPECT_FALSE(item.registerItem(error));
    EXPECT_NE(error.find("autostart"), std::string::npos) << error;
    EXPECT_FALSE(item.isEnabled());
}

TEST(TrayLoginItem, TheEntryLivesInTheUsersAutostartFolder)
{
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home && *home);
    const char* set = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because the setenv calls below may invalidate the pointer from getenv.
    // An empty optional stands for a variable that was not set, which is restored with unsetenv
    // and not with an empty value.
    const std::optional<std::string> saved = set ? std::optional<std::string>(set) : std::nullopt;
    setenv("XDG_CONFIG_HOME", "/tmp/some config", 1);
    // EXPECT and not ASSERT from here on: a failed comparison must still reach the lines that
    // restore the variable, or later tests in the process would see the wrong folder.
    EXPECT_EQ(XdgLoginItem::defaultEntryPath(), "/tmp/some config/autostart/orvanemenu.desktop");
    // A relative value is invalid and ignored.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(XdgLoginItem::defaultEntryPath(), std::string(home) + "/.config/autostart/orvanemenu.desktop");
    if (saved)
        setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace orvane::os
