#pragma once
// The menu texts of every shipped language, generated at build time from translations/*.ts.
#include <span>
#include <string_view>

namespace orvane::os::translations {

struct Text {
    std::string_view key;
    std::string_view text;
};

struct Language {
    // As the translation's file is named: "de" for orvanemenu_de.ts.
    std::string_view code;
    // Sorted by key; only keys with a finished translation.
    std::span<const Text> texts;
};

std::span<const Language> shippedLanguages();

} // namespace orvane::os::translations
