#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRE-RELEASE][+BUILD]) and their precedence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct SemanticVersion {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    // Dot-separated identifiers after "-"; empty for a release.
    std::vector<std::string> preRelease;
    // After "+"; kept for display only, it never takes part in the order.
    std::string build;

    // Parses the strict form of semver 2.0.0: no "v" prefix, no leading zeros in numbers, no empty
    // identifiers. None for anything else.
    static std::optional<SemanticVersion> parse(std::string_view text);
};

// -1, 0 or 1 by precedence: numbers first; then a pre-release comes before its release; then
// pre-release identifiers one by one (numbers by value, below words, words by ASCII order),
// a shorter list first when one is the other's start. Build metadata is ignored.
int compareVersions(const SemanticVersion& a, const SemanticVersion& b);

} // namespace orvane
