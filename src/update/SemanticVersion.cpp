/*
 * Parses semantic versions strictly and ranks them. `parse` peels the text from the back: build
 * metadata first, then the pre-release, which leaves the three core numbers. `compareVersions`
 * relies on what `parse` guarantees, above all that numeric identifiers have no leading zeros, so
 * a version filled in by hand must keep the same rules.
 */
#include "update/SemanticVersion.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace orvane {

namespace {

bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool isIdentifier(std::string_view text)
{
    // The ASCII limit keeps out letters that a locale might add.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return (c < 0x80 && std::isalnum(c)) || c == '-';
    });
}

std::optional<uint64_t> number(std::string_view text)
{
    if (!allDigits(text) || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        const uint64_t digit = uint64_t(c - '0');
        // Tests for overflow before it can happen. With 1844674407370955161 read so far, a final 5
        // gives exactly UINT64_MAX and passes, while a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        // Empty parts are kept, and empty text yields one empty part. That is how `parse` comes to
        // refuse "1.0.0-" and "1..0".
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

int compareIdentifiers(const std::string& a, const std::string& b)
{
    const bool aNumeric = allDigits(a);
    const bool bNumeric = allDigits(b);
    if (aNumeric && bNumeric) {
        // No leading zeros, so the longer one is the larger, whatever its size.
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
    } else if (aNumeric != bNumeric) {
        // A number ranks below a word, so "2" comes before "beta".
        return aNumeric ? -1 : 1;
    }
    // Reached by two words or by two numbers of equal length; for such numbers, text order is also
    // the order by value.
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text)
{
    SemanticVersion version;
    // The build goes first because it may contain hyphens: in "1.0.0+a-b" the hyphen must not
    // start a pre-release.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        const std::string_view build = text.substr(plus + 1);
        for (const std::string_view identifier : split(build, '.')) {
            if (!isIdentifier(identifier))
                return std::nullopt;
        }
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-x-y" has
    // the single identifier "x-y".
    if (const std::size_t minus = text.find('-'); minus != std::string_view::npos) {
        for (const std::string_view identifier : split(text.substr(minus + 1), '.')) {
            // Numeric identifiers may be of any size (they are compared as text), but not 0-padded.
            if (!isIdentifier(identifier) || (allDigits(identifier) && identifier.size() > 1 && identifier[0] == '0'))
                return std::nullopt;
            version.preRelease.emplace_back(identifier);
        }
        text = text.substr(0, minus);
    }
    const std::vector<std::string_view> core = split(text, '.');
    if (core.size() != 3)
        return std::nullopt;
    const auto major = number(core[0]);
    const auto minor = number(core[1]);
    const auto patch = number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

int compareVersions(const SemanticVersion& a, const SemanticVersion& b)
{
    const auto three = [](const SemanticVersion& v) { return std::tie(v.major, v.minor, v.patch); };
    // Tuples compare from left to right by value, so 1.10.0 ranks above 1.9.3.
    if (three(a) != three(b))
        return three(a) < three(b) ? -1 : 1;
    if (a.preRelease.empty() != b.preRelease.empty())
        return a.preRelease.empty() ? 1 : -1;
    const std::size_t common = std::min(a.preRelease.size(), b.preRelease.size());
    for (std::size_t i = 0; i < common; ++i) {
        // The first identifier that differs decides; 0 means equal so far and the loop goes on.
        if (const int order = compareIdentifiers(a.preRelease[i], b.preRelease[i]))
            return order;
    }
    // With a common start, the longer list ranks higher: "alpha" comes before "alpha.1".
    if (a.preRelease.size() != b.preRelease.size())
        return a.preRelease.size() < b.preRelease.size() ? -1 : 1;
    return 0;
}

} // namespace orvane
