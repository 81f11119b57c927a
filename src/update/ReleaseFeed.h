#pragma once
// The release feed: one JSON object {"version": "1.4.0", "url": "https://…", "notes": "…"}
// describing the newest release.
#include "update/SemanticVersion.h"

#include <string>
#include <variant>

namespace orvane {

struct Release {
    SemanticVersion version;
    std::string versionText;
    // The release page, or empty when the feed's address is not https: a link we show must not
    // lead the user to a page anyone on the path could have changed.
    std::string url;
    std::string notes;
};

// Why a feed cannot be used, in words for the user ("The update feed is not JSON.").
struct FeedProblem {
    std::string message;
};

std::variant<Release, FeedProblem> parseReleaseFeed(const std::string& body);

} // namespace orvane
