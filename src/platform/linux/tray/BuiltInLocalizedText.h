#pragma once
// Menu texts by key from the translations built into the program (translations/*.ts, compiled
// into a table at build time): no files to find and nothing to load at start-up.
#include "platform/LocalizedText.h"
#include "tray/TranslationTable.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane::os {

class BuiltInLocalizedText final : public LocalizedText {
public:
    // The user's languages as the environment gives them (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
    BuiltInLocalizedText();
    // The texts of the first of `languages` (locale names such as "de_AT.UTF-8", most wanted
    // first) that the program has, over the English ones.
    explicit BuiltInLocalizedText(const std::vector<std::string>& languages);

    // The text for `key` in the chosen language, else in English, else the key itself.
    std::string localizedString(const std::string& key) const override;

    // The locale names the user asks for, most wanted first, read through `variable`: the list
    // in LANGUAGE, else the first of LC_ALL, LC_MESSAGES and LANG that is set. LANGUAGE counts
    // even when the locale is C, which gettext ignores: a user who set it asked for a language.
    static std::vector<std::string> userLanguages(
        const std::function<std::optional<std::string>(const char*)>& variable);

private:
    std::span<const translations::Text> english_;
    std::span<const translations::Text> local_;
};

} // namespace orvane::os
