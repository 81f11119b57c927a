// The autostart entry on a real file system.
#include "tray/XdgLoginItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane::os {
namespace {

QByteArray readAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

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
    QTemporaryDir home;
    const std::string entry = home.filePath(QStringLiteral("config/autostart/orvanemenu.desktop")).toStdString();
    XdgLoginItem item(entry, "/opt/Orvane Menu/orvanemenu");
    EXPECT_FALSE(item.isEnabled());

    std::string error;
    ASSERT_TRUE(item.registerItem(error)) << error;
    EXPECT_TRUE(item.isEnabled());
    const QByteArray contents = readAll(entry);
    EXPECT_TRUE(contents.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(contents.contains("\nType=Application\n"));
    EXPECT_TRUE(contents.contains("\nExec=\"/opt/Orvane Menu/orvanemenu\"\n"));
    // Written whole through a temporary file: nothing else is left in the folder.
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("config/autostart"))).entryList(QDir::Files),
        QStringList { QStringLiteral("orvanemenu.desktop") });

    ASSERT_TRUE(item.registerItem(error)) << error;
    EXPECT_EQ(readAll(entry), contents);

    ASSERT_TRUE(item.unregisterItem(error)) << error;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(entry)));
    EXPECT_FALSE(item.isEnabled());
    // Already gone is no failure.
    EXPECT_TRUE(item.unregisterItem(error));
}

TEST(TrayLoginItem, AHiddenEntryIsNotEnabled)
{
    QTemporaryDir home;
    const QString entry = home.filePath(QStringLiteral("autostart/orvanemenu.desktop"));
    XdgLoginItem item(entry.toStdString(), "/usr/bin/orvanemenu");
    const std::vector<std::pair<QByteArray, bool>> cases {
        { "[Desktop Entry]\nType=Application\nExec=orvanemenu\nHidden=true\n", false },
        { "[Desktop Entry]\nHidden = true\nExec=orvanemenu\n", false },
        { "[Desktop Entry]\nType=Application\nHidden=false\n", true },
        // Hidden belongs to the main group only.
        { "[Desktop Entry]\nType=Application\n[Desktop Action x]\nHidden=true\n", true },
        { "[Desktop Entry]\n#Hidden=true\n", true },
    };
    for (const auto& [contents, enabled] : cases) {
        write(entry, contents);
        EXPECT_EQ(item.isEnabled(), enabled) << contents.constData();
    }
}

TEST(TrayLoginItem, AFolderThatCannotBeMadeFailsWithTheReason)
{
    QTemporaryDir home;
    // The config "folder" is a file, so autostart/ cannot be created in it.
    write(home.filePath(QStringLiteral("config")), "not a folder");
    XdgLoginItem item(home.filePath(QStringLiteral("config/autostart/orvanemenu.desktop")).toStdString(),
        "/usr/bin/orvanemenu");
    std::string error;
    EXPECT_FALSE(item.registerItem(error));
    EXPECT_NE(error.find("autostart"), std::string::npos) << error;
    EXPECT_FALSE(item.isEnabled());
}

TEST(TrayLoginItem, TheEntryLivesInTheUsersAutostartFolder)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/some config");
    EXPECT_EQ(XdgLoginItem::defaultEntryPath(), "/tmp/some config/autostart/orvanemenu.desktop");
    // A relative value is invalid and ignored.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(XdgLoginItem::defaultEntryPath(), QDir::homePath().toStdString() + "/.config/autostart/orvanemenu.desktop");
    qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
} // namespace orvane::os
