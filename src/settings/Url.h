#pragma once
// A strict check of stream URLs: absolute http or https URLs by the generic syntax of RFC 3986.
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct Url {
    std::string text; // the URL exactly as given
    std::string scheme; // "http" or "https", lower-cased
    std::string host; // as written; an IP literal keeps its brackets
    std::optional<int> port;
    bool hasUserInfo = false; // "user:password@" before the host
};

// `text` as a URL when it is "scheme://authority" followed by an optional path, query and
// fragment, made only of the characters RFC 3986 allows there, with every "%" starting a
// two-digit hex escape, a non-empty host and, after a ":", a port of 1 to 65535. Anything else
// (a space, a tab, a non-ASCII byte, an empty host) is not a URL. Only http and https count:
// stream URLs come from playlists on the network, which must not be able to point the player
// at a local file or another kind of source.
std::optional<Url> parseURL(std::string_view text);

} // namespace orvane
