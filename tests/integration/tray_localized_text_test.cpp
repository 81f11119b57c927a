// The menu texts from the translations built into the program.
#include "tray/QtLocalizedText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::os {
namespace {

TEST(TrayLocalizedText, EveryKeyHasATextInEachShippedLanguage)
{
    const std::vector<std::string> keys { "nations", "local_stations", "launch_at_login", "keyboard_shortcuts",
        "hotkey_none", "check_for_updates", "quit" };
    for (const char* language : { "en_GB", "de_DE", "fr_FR", "es_ES" }) {
        const QtLocalizedText text { QLocale(QString::fromLatin1(language)) };
        for (const std::string& key : keys) {
            const std::string shown = text.localizedString(key);
            EXPECT_FALSE(shown.empty()) << language << " " << key;
            EXPECT_NE(shown, key) << language << " " << key;
        }
    }
    EXPECT_EQ(QtLocalizedText(QLocale(QStringLiteral("en_US"))).localizedString("quit"), "Quit");
    EXPECT_EQ(QtLocalizedText(QLocale(QStringLiteral("de_AT"))).localizedString("quit"), "Beenden");
    EXPECT_EQ(QtLocalizedText(QLocale(QStringLiteral("fr_CA"))).localizedString("local_stations"), "Stations locales");
}

TEST(TrayLocalizedText, OtherLanguagesFallBackToEnglishAndUnknownKeysShowThemselves)
{
    const QtLocalizedText japanese { QLocale(QStringLiteral("ja_JP")) };
    EXPECT_EQ(japanese.localizedString("keyboard_shortcuts"), "Keyboard Shortcuts");
    EXPECT_EQ(japanese.localizedString("no_such_key"), "no_such_key");
    const QtLocalizedText german { QLocale(QStringLiteral("de_DE")) };
    EXPECT_EQ(german.localizedString("no_such_key"), "no_such_key");
}

} // namespace
} // namespace orvane::os
