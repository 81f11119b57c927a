// Compiles Qt Linguist id-based translations (.ts) into a C++ table of the program's own, so the
// menu texts need no files at run time and no translation library.
// Usage: translations_table OUTPUT.cpp orvanemenu_<code>.ts...
#include <glib.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>

namespace {

// One message element as it is being read. The parser callbacks fill it in turn: startElement sets
// the id, type and numerus, text appends the translation, and endElement decides whether it is
// kept.
struct Message {
    std::string id;
    std::string translation;
    std::string type; // "unfinished", "vanished", "obsolete" or empty
    bool numerus = false;
    bool inTranslation = false;
};

// What the callbacks share through the parser's user data pointer. A broken rule is noted in
// `problem` instead of the GError, so parsing runs on to the end and main looks at it afterwards.
// There is one Reader per input file, so ids need to be unique only within a language.
struct Reader {
    std::map<std::string, std::string> texts;
    Message message;
    bool inMessage = false;
    std::string problem;
};

// GMarkup passes names and values as two parallel arrays, with a null ending the names. The value
// returned belongs to the parser and lasts only for the callback, so callers copy it.
const char* attribute(const char** names, const char** values, const char* wanted)
{
    for (; *names; ++names, ++values) {
        if (std::string_view(*names) == wanted)
            return *values;
    }
    return nullptr;
}

void startElement(
    GMarkupParseContext*, const char* element, const char** names, const char** values, gpointer data, GError**)
{
    auto& reader = *static_cast<Reader*>(data);
    const std::string_view name(element);
    if (name == "message") {
        reader.inMessage = true;
        // Starting from a blank message keeps the previous one's text and type from leaking into
        // this one.
        reader.message = {};
        const char* id = attribute(names, values, "id");
        reader.message.id = id ? id : "";
        const char* numerus = attribute(names, values, "numerus");
        reader.message.numerus = numerus && std::string_view(numerus) == "yes";
    } else if (name == "translation" && reader.inMessage) {
        reader.message.inTranslation = true;
        const char* type = attribute(names, values, "type");
        reader.message.type = type ? type : "";
    }
}

void endElement(GMarkupParseContext*, const char* element, gpointer data, GError**)
{
    auto& reader = *static_cast<Reader*>(data);
    const std::string_view name(element);
    if (name == "translation") {
        reader.message.inTranslation = false;
    } else if (name == "message" && reader.inMessage) {
        reader.inMessage = false;
        const Message& m = reader.message;
        // As lrelease: a text without an id cannot be asked for, and one not yet finished (or
        // no longer used) is left out so that the English text answers instead.
        if (m.id.empty() || m.translation.empty() || !m.type.empty())
            return;
        // Tested after the filter above, so a plural message that is unfinished is skipped without
        // failing the run.
        if (m.numerus) {
            reader.problem = "message " + m.id + " has plural forms, which the program does not use";
            return;
        }
        // emplace keeps the first text and reports the clash, so a repeated id stops the run
        // instead of one text silently winning.
        if (!reader.texts.emplace(m.id, m.translation).second)
            reader.problem = "message " + m.id + " appears twice";
    }
}

// The text is not null-terminated, hence the length. It is appended because one translation can
// arrive in several pieces, for instance around a child element.
void text(GMarkupParseContext*, const char* text, gsize length, gpointer data, GError**)
{
    auto& reader = *static_cast<Reader*>(data);
    if (reader.inMessage && reader.message.inTranslation)
        reader.message.translation.append(text, length);
}

// A C++ string literal of `bytes`: octal escapes, which never run into the next character, for
// everything but printable ASCII.
std::string literal(const std::string& bytes)
{
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up stay positive and print as three octal digits: "é" is
    // C3 A9 and becomes \303\251.
    for (const unsigned char c : bytes) {
        // The question mark is escaped so that two in a row cannot begin a trigraph.
        if (c == '"' || c == '\\' || c == '?') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            // Room for the backslash, three digits and the terminating null.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            out += escaped;
        }
    }
    return out + '"';
}

// "de" for .../orvanemenu_de.ts.
std::string languageCode(const std::string& path)
{
    const std::string prefix = "orvanemenu_";
    // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, so the whole path is the
    // name.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    // The prefix has 11 characters and ".ts" has 3, so a name of 14 has no code and is refused;
    // orvanemenu_de.ts has 16 and leaves "de".
    if (!name.starts_with(prefix) || !name.ends_with(".ts") || name.size() <= prefix.size() + 3)
        return {};
    return name.substr(prefix.size(), name.size() - prefix.size() - 3);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp orvanemenu_<code>.ts...\n", argv[0]);
        return 2;
    }
    std::map<std::string, std::map<std::string, std::string>> languages;
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        const std::string code = languageCode(path);
        if (code.empty()) {
            std::fprintf(stderr, "%s: not named orvanemenu_<language>.ts\n", path.c_str());
            return 1;
        }
        gchar* contents = nullptr;
        gsize length = 0;
        GError* error = nullptr;
        if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
            std::fprintf(stderr, "%s\n", error->message);
            return 1;
        }
        Reader reader;
        const GMarkupParser parser { startElement, endElement, text, nullptr, nullptr };
        GMarkupParseContext* context
            = g_markup_parse_context_new(&parser, G_MARKUP_PREFIX_ERROR_POSITION, &reader, nullptr);
        // end_parse runs only if parse succeeded, and catches a document that stops with elements
        // still open. When either fails, `error` is set, which the message below relies on.
        const bool parsed = g_markup_parse_context_parse(context, contents, gssize(length), &error)
            && g_markup_parse_context_end_parse(context, &error);
        g_markup_parse_context_free(context);
        g_free(contents);
        if (!parsed || !reader.problem.empty()) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), parsed ? reader.problem.c_str() : error->message);
            return 1;
        }
        languages[code] = std::move(reader.texts);
    }

    // Nothing is written until every input has passed, so a bad file leaves an earlier output as
    // it was.
    std::string out = "// Generated from translations/*.ts by translations_table at build time.\n"
                      "#include \"tray/TranslationTable.h\"\n\n"
                      "namespace orvane::os::translations {\n\nnamespace {\n\n";
    int index = 0;
    for (const auto& [code, texts] : languages) {
        out += "constexpr Text texts" + std::to_string(index++) + "[] = {\n";
        for (const auto& [key, translation] : texts)
            out += "    { " + literal(key) + ", " + literal(translation) + " },\n";
        out += "};\n\n";
    }
    out += "constexpr Language languages[] = {\n";
    // The numbering restarts and the sorted map is walked in the same order, so each language
    // meets its own array: with de and fr, texts0 is de and texts1 is fr.
    index = 0;
    for (const auto& [code, texts] : languages)
        out += "    { " + literal(code) + ", texts" + std::to_string(index++) + " },\n";
    out += "};\n\n} // namespace\n\nstd::span<const Language> shippedLanguages()\n{\n    return languages;\n}\n\n"
           "} // namespace orvane::os::translations\n";

    GError* error = nullptr;
    if (!g_file_set_contents(argv[1], out.data(), gssize(out.size()), &error)) {
        std::fprintf(stderr, "%s\n", error->message);
        return 1;
    }
    return 0;
}
