#include "update/ReleaseFeed.h"

#include "settings/Url.h"
#include "update/PlainText.h"

#include <nlohmann/json.hpp>

namespace orvane {

namespace {

bool isHttpsLink(const std::string& text)
{
    const auto url = parseURL(text);
    return url && url->scheme == "https" && !url->host.empty();
}

// Feed text quoted back to the user, cut short: the feed is not ours to fill a notification.
std::string cutQuote(const std::string& text)
{
    constexpr std::size_t kLongest = 40;
    const std::size_t kept = startWithin(text, kLongest);
    return kept == text.size() ? text : text.substr(0, kept) + std::string(kEllipsis);
}

} // namespace

std::variant<Release, FeedProblem> parseReleaseFeed(const std::string& body)
{
    // No exceptions: a feed that is not JSON is an answer like any other.
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return FeedProblem { "The update feed is not JSON." };
    for (const char* field : { "version", "url", "notes" }) {
        const auto value = document.find(field);
        if (value == document.end() || !value->is_string())
            return FeedProblem { std::string("The update feed has no \"") + field + "\" text." };
    }
    Release release;
    release.versionText = document["version"].get<std::string>();
    const auto version = SemanticVersion::parse(release.versionText);
    if (!version)
        return FeedProblem { "The update feed's version \"" + cutQuote(release.versionText)
            + "\" is not a version number." };
    release.version = *version;
    const std::string url = document["url"].get<std::string>();
    if (isHttpsLink(url))
        release.url = url;
    release.notes = document["notes"].get<std::string>();
    return release;
}

} // namespace orvane
