/*
 * Trims, measures and escapes UTF-8 text. Trimming and measuring walk the text one code point at a
 * time through `decode`, whose length is at least 1, so the walks always end. Escaping works on
 * single bytes, since the characters it replaces are ASCII and never occur inside a longer UTF-8
 * sequence.
 */
#include "update/PlainText.h"

#include <array>
#include <cstdint>

namespace orvane {

namespace {

// Bytes of the UTF-8 sequence that starts with `lead`; 1 for a byte that starts none.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// The code point at `at` and its length in bytes; a malformed sequence reads as one unit.
std::pair<uint32_t, std::size_t> decode(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = sequenceLength(lead);
    // A sequence cut off by the end of the text is taken as a single byte, so the loop below
    // cannot read past the end.
    if (length == 1 || at + length > text.size())
        return { lead, 1 };
    // Keeps the lead's payload bits: the mask is 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    uint32_t codePoint = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return { codePoint, length };
}

bool isSpace(uint32_t c)
{
    constexpr std::array<uint32_t, 9> kOthers { 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0x20 };
    if ((c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A))
        return true;
    for (const uint32_t other : kOthers) {
        if (c == other)
            return true;
    }
    return false;
}

} // namespace

std::string trimmed(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seen = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto [codePoint, length] = decode(text, at);
        if (!isSpace(codePoint)) {
            if (!seen)
                begin = at;
            seen = true;
            // Only a character that is not a space moves the end, so inner spaces stay: "  a b "
            // keeps bytes 2 to 5, "a b".
            end = at + length;
        }
        at += length;
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::size_t startWithin(std::string_view text, std::size_t longest)
{
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto [codePoint, length] = decode(text, at);
        // Code points above 0xFFFF need a surrogate pair in UTF-16. With a limit of 2, "a"
        // followed by an emoji counts 1, then 3, so the cut falls after the "a".
        units += codePoint > 0xFFFF ? 2 : 1;
        if (units > longest)
            return at;
        at += length;
    }
    return text.size();
}

std::string escapeMarkup(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace orvane
