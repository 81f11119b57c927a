// The menu texts from the translations built into the program, and the language they are shown in.
#include "tray/BuiltInLocalizedText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvane::os {
namespace {

TEST(TrayLocalizedText, EveryKeyHasATextInEachShippedLanguage)
{
    const std::vector<std::string> keys { "nations", "local_stations", "launch_at_login", "keyboard_shortcuts",
        "hotkey_none", "check_for_updates", "quit" };
    for (const char* language : { "en_GB", "de_DE", "fr_FR", "es_ES" }) {
        const BuiltInLocalizedText text { { language } };
        for (const std::string& key : keys) {
            const std::string shown = text.localizedString(key);
            EXPECT_FALSE(shown.empty()) << language << " " << key;
            EXPECT_NE(shown, key) << language << " " << key;
        }
    }
    EXPECT_EQ(BuiltInLocalizedText({ "en_US" }).localizedString("quit"), "Quit");
    EXPECT_EQ(BuiltInLocalizedText({ "de_AT" }).localizedString("quit"), "Beenden");
    EXPECT_EQ(BuiltInLocalizedText({ "fr_CA" }).localizedString("local_stations"), "Stations locales");
    // Entities and characters beyond ASCII arrive as the translator wrote them.
    EXPECT_EQ(BuiltInLocalizedText({ "de_DE" }).localizedString("check_for_updates"), "Nach Updates suchen …");
    EXPECT_EQ(BuiltInLocalizedText({ "es_ES" }).localizedString("launch_at_login"), "Abrir al iniciar sesión");
}

TEST(TrayLocalizedText, OtherLanguagesFallBackToEnglishAndUnknownKeysShowThemselves)
{
    const BuiltInLocalizedText japanese { { "ja_JP" } };
    EXPECT_EQ(japanese.localizedString("keyboard_shortcuts"), "Keyboard Shortcuts");
    EXPECT_EQ(japanese.localizedString("no_such_key"), "no_such_key");
    const BuiltInLocalizedText german { { "de_DE" } };
    EXPECT_EQ(german.localizedString("no_such_key"), "no_such_key");
    EXPECT_EQ(BuiltInLocalizedText(std::vector<std::string> {}).localizedString("quit"), "Quit");
}

// The language shown for each environment, as the program chose it with Qt (its system locale
// and translator, measured with Qt 6.4): LANGUAGE's list first, even under the C locale; else
// LC_ALL, LC_MESSAGES, LANG in that order; names Qt cannot read are skipped.
TEST(TrayLocalizedText, TheLanguageComesFromTheEnvironmentAsBefore)
{
    struct Case {
        std::map<std::string, std::string> environment;
        const char* quit;
    };
    const Case cases[] = {
        { {}, "Quit" },
        { { { "LANG", "de_DE.UTF-8" } }, "Beenden" },
        { { { "LANG", "C.UTF-8" } }, "Quit" },
        { { { "LANG", "POSIX" } }, "Quit" },
        { { { "LANGUAGE", "de" }, { "LANG", "C" } }, "Beenden" },
        { { { "LANGUAGE", "de" } }, "Beenden" },
        { { { "LANGUAGE", "ja:fr" }, { "LANG", "en_US.UTF-8" } }, "Quitter" },
        { { { "LANGUAGE", "ja" }, { "LANG", "de_DE.UTF-8" } }, "Quit" },
        { { { "LANGUAGE", "en:de" }, { "LANG", "fr_FR.UTF-8" } }, "Quit" },
        { { { "LANGUAGE", "fr" }, { "LC_ALL", "de_DE" } }, "Quitter" },
        { { { "LC_MESSAGES", "fr_FR" }, { "LANG", "de_DE" } }, "Quitter" },
        { { { "LC_ALL", "es_ES" }, { "LC_MESSAGES", "fr_FR" }, { "LANG", "de_DE" } }, "Salir" },
        { { { "LC_ALL", "C" }, { "LC_MESSAGES", "fr_FR" }, { "LANG", "de_DE" } }, "Quit" },
        { { { "LC_MESSAGES", "C" }, { "LANG", "de_DE" } }, "Quit" },
        { { { "LANG", "de.UTF-8" } }, "Beenden" },
        { { { "LANG", "de@euro" } }, "Beenden" },
        { { { "LANG", "DE_de" } }, "Beenden" },
        { { { "LANG", "de-AT" } }, "Beenden" },
        { { { "LANG", "de_Latn_DE" } }, "Beenden" },
        { { { "LANG", "fr__FR" } }, "Quitter" },
        { { { "LANG", "es-419" } }, "Salir" },
        { { { "LANG", "german" } }, "Quit" },
        { { { "LANG", "deu_DEU" } }, "Beenden" },
        { { { "LANG", "ger" } }, "Beenden" },
        { { { "LANGUAGE", "fre" } }, "Quitter" },
        { { { "LANGUAGE", "spa_ES" } }, "Salir" },
        { { { "LANG", "zz_DE" } }, "Quit" },
        { { { "LANG", "pt_BR" } }, "Quit" },
        { { { "LANGUAGE", ":de" } }, "Beenden" },
        { { { "LANGUAGE", "ja_JP:german:de" }, { "LANG", "fr_FR" } }, "Beenden" },
        // A LANGUAGE with no name Qt can read: the locale answers only when its first name is empty.
        { { { "LANGUAGE", ":" }, { "LANG", "de_DE" } }, "Beenden" },
        { { { "LANGUAGE", "german" }, { "LANG", "de_DE" } }, "Quit" },
        { { { "LANGUAGE", "C" }, { "LANG", "fr_FR" } }, "Quit" },
        { { { "LANGUAGE", " de" }, { "LANG", "fr_FR" } }, "Quit" },
    };
    for (const Case& c : cases) {
        std::string described;
        for (const auto& [name, value] : c.environment)
            described += name + "=" + value + " ";
        SCOPED_TRACE(described);
        const auto variable = [&](const char* name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt : std::optional(found->second);
        };
        EXPECT_EQ(BuiltInLocalizedText(BuiltInLocalizedText::userLanguages(variable)).localizedString("quit"), c.quit);
    }
}

} // namespace
} // namespace orvane::os
