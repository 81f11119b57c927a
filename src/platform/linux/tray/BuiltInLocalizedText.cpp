#include "tray/BuiltInLocalizedText.h"

#include "instance/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace orvane::os {

namespace {

using translations::Language;
using translations::Text;

// The language the texts are written in, which answers whatever another language leaves out.
constexpr std::string_view kEnglish = "en";

// A locale name's parts, as "de_DE.UTF-8@euro" gives "de" and "DE"; both lower case.
struct LocaleName {
    std::string language;
    std::string territory;
};

std::string lowered(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

bool isTag(std::string_view tag)
{
    return !tag.empty()
        && std::all_of(tag.begin(), tag.end(), [](unsigned char c) { return c < 0x80 && std::isalnum(c); });
}

// language[_Script][_TERRITORY][.codeset][@modifier], with '-' as well as '_' between the parts;
// none when it does not start with a language of two or three letters ("C", "POSIX", "german").
// The script is skipped: no translation depends on it.
std::optional<LocaleName> parseLocaleName(std::string_view name)
{
    std::vector<std::string_view> tags;
    while (!name.empty() && tags.size() < 3) {
        const std::size_t end = name.find_first_of("_-.@");
        const std::string_view tag = name.substr(0, end);
        if (!isTag(tag))
            break;
        tags.push_back(tag);
        name.remove_prefix(end == std::string_view::npos ? name.size() : end + 1);
    }
    if (tags.empty() || tags[0].size() < 2 || tags[0].size() > 3)
        return std::nullopt;
    LocaleName parsed { lowered(tags[0]), {} };
    // A script is four letters; a territory two letters or three digits.
    for (std::size_t i = 1; i < tags.size() && parsed.territory.empty(); ++i) {
        if (tags[i].size() != 4)
            parsed.territory = lowered(tags[i]);
    }
    // The three-letter codes of the shipped languages, which name them as well as two letters do.
    static constexpr std::pair<std::string_view, std::string_view> kLongCodes[] = {
        { "deu", "de" },
        { "ger", "de" },
        { "eng", "en" },
        { "fra", "fr" },
        { "fre", "fr" },
        { "spa", "es" },
    };
    for (const auto& [longCode, code] : kLongCodes) {
        if (parsed.language == longCode)
            parsed.language = code;
    }
    return parsed;
}

std::span<const Text> textsOf(std::string_view code)
{
    for (const Language& language : translations::shippedLanguages()) {
        if (lowered(language.code) == code)
            return language.texts;
    }
    return {};
}

// The shipped language `name` asks for: its language and territory ("pt_br"), else its language.
std::span<const Text> textsFor(const LocaleName& name)
{
    if (!name.territory.empty()) {
        if (const auto texts = textsOf(name.language + '_' + name.territory); !texts.empty())
            return texts;
    }
    return textsOf(name.language);
}

std::optional<std::string_view> find(std::span<const Text> texts, std::string_view key)
{
    const auto found = std::lower_bound(
        texts.begin(), texts.end(), key, [](const Text& text, std::string_view k) { return text.key < k; });
    if (found == texts.end() || found->key != key)
        return std::nullopt;
    return found->text;
}

} // namespace

std::vector<std::string> BuiltInLocalizedText::userLanguages(
    const std::function<std::optional<std::string>(const char*)>& variable)
{
    std::string locale;
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        locale = variable(name).value_or("");
        if (!locale.empty())
            break;
    }
    const std::string list = variable("LANGUAGE").value_or("");
    std::vector<std::string> languages;
    std::string_view rest = list.empty() ? std::string_view(locale) : std::string_view(list);
    for (;;) {
        const std::size_t colon = list.empty() ? std::string_view::npos : rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (parseLocaleName(entry))
            languages.emplace_back(entry);
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    // A LANGUAGE with no usable name falls back to the locale, unless its first name is not
    // empty: that one stands, so nothing is translated.
    if (languages.empty() && !list.empty() && list.front() == ':' && parseLocaleName(locale))
        languages.push_back(locale);
    return languages;
}

BuiltInLocalizedText::BuiltInLocalizedText()
    : BuiltInLocalizedText(userLanguages(environmentValue))
{
}

BuiltInLocalizedText::BuiltInLocalizedText(const std::vector<std::string>& languages)
    : english_(textsOf(kEnglish))
{
    for (const std::string& language : languages) {
        if (const std::optional<LocaleName> name = parseLocaleName(language)) {
            local_ = textsFor(*name);
            if (!local_.empty())
                break;
        }
    }
}

std::string BuiltInLocalizedText::localizedString(const std::string& key) const
{
    if (const auto text = find(local_, key))
        return std::string(*text);
    if (const auto text = find(english_, key))
        return std::string(*text);
    return key;
}

} // namespace orvane::os
