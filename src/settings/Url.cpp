/*
 * Checks a URL from left to right and cuts it into its parts, giving none at the first part that
 * breaks the syntax. parseURL takes off the scheme, then the authority up to the first "/", "?" or
 * "#", then splits what remains into path, query and fragment. Its helpers each judge one piece
 * and work on views into the caller's text, while the result holds copies and can outlive that
 * text.
 */
#include "settings/Url.h"

#include <algorithm>
#include <cctype>

namespace orvane {

namespace {

// ASCII ranges rather than std::isalpha, so the answer does not change with the locale and a
// negative char is no trouble.
bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c)
{
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c)
{
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// True when every character of `s` is unreserved, a sub-delimiter, one of `extra`, or part of
// a well-formed "%XX" escape.
bool consistsOf(std::string_view s, std::string_view extra)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%4" is refused as 0 + 2 reaches its size of
            // 2, while "%41" passes.
            if (i + 2 >= s.size() || !isHexDigit(s[i + 1]) || !isHexDigit(s[i + 2])) {
                return false;
            }
            i += 2;
            continue;
        }
        if (!(isUnreserved(c) || isSubDelim(c) || extra.find(c) != std::string_view::npos)) {
            return false;
        }
    }
    return true;
}

// dec-octet: 0-255 without leading zeros.
bool isDecOctet(std::string_view s)
{
    if (s.empty() || s.size() > 3 || !std::all_of(s.begin(), s.end(), isDigit)) {
        return false;
    }
    if (s.size() > 1 && s[0] == '0') {
        return false;
    }
    return std::stoi(std::string(s)) <= 255;
}

bool isIPv4Address(std::string_view s)
{
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = s.find('.');
        const bool last = part == 3;
        // The first three parts must be followed by a dot and the fourth must not, so "1.2.3"
        // fails on the third pass and "1.2.3.4.5" on the fourth.
        if (last != (dot == std::string_view::npos)) {
            return false;
        }
        if (!isDecOctet(s.substr(0, dot))) {
            return false;
        }
        s = last ? std::string_view() : s.substr(dot + 1);
    }
    return true;
}

// Colon-separated 16-bit groups; the last may be a dotted IPv4 address counting as two groups.
// Returns the number of groups, or -1 when the text is malformed. An empty text has none.
int countIPv6Groups(std::string_view s, bool allowIPv4Tail)
{
    if (s.empty()) {
        return 0;
    }
    int groups = 0;
    while (true) {
        const std::size_t colon = s.find(':');
        const std::string_view group = s.substr(0, colon);
        if (colon == std::string_view::npos && allowIPv4Tail && group.find('.') != std::string_view::npos) {
            return isIPv4Address(group) ? groups + 2 : -1;
        }
        if (group.empty() || group.size() > 4 || !std::all_of(group.begin(), group.end(), isHexDigit)) {
            return -1;
        }
        ++groups;
        if (colon == std::string_view::npos) {
            return groups;
        }
        s = s.substr(colon + 1);
    }
}

bool isIPv6Address(std::string_view s)
{
    const std::size_t gap = s.find("::");
    if (gap == std::string_view::npos) {
        return countIPv6Groups(s, true) == 8;
    }
    const std::string_view head = s.substr(0, gap);
    const std::string_view tail = s.substr(gap + 2);
    if (tail.find("::") != std::string_view::npos) {
        return false;
    }
    // A dotted address can stand only at the very end, so the head may not have one. "1::2:3"
    // gives 1 and 2, leaving five groups of zeros.
    const int before = countIPv6Groups(head, false);
    const int after = countIPv6Groups(tail, true);
    // "::" stands for at least one group of zeros.
    return before >= 0 && after >= 0 && before + after <= 7;
}

// Accepts "v", one or more hex digits, a dot and at least one further character; "v1.a" is the
// shortest form, and a dot at index 1 means the version is missing.
bool isIPvFuture(std::string_view s)
{
    if (s.size() < 4 || (s[0] != 'v' && s[0] != 'V')) {
        return false;
    }
    const std::size_t dot = s.find('.');
    if (dot == std::string_view::npos || dot < 2) {
        return false;
    }
    const std::string_view version = s.substr(1, dot - 1);
    const std::string_view rest = s.substr(dot + 1);
    if (!std::all_of(version.begin(), version.end(), isHexDigit) || rest.empty()) {
        return false;
    }
    return std::all_of(rest.begin(), rest.end(), [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; });
}

// Five digits at most keep std::stoi in range, and leading zeros pass, so "00080" gives 80. An
// empty text is refused, which makes a host followed by a bare colon no URL.
std::optional<int> parsePort(std::string_view s)
{
    if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), isDigit)) {
        return std::nullopt;
    }
    const int port = std::stoi(std::string(s));
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

std::string lowered(std::string_view s)
{
    std::string out(s);
    std::transform(
        out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

std::optional<Url> parseURL(std::string_view text)
{
    Url url;
    url.text = std::string(text);

    // scheme ":" "//"
    const std::size_t colon = text.find(':');
    // An empty text has no colon, so text[0] is read only when there is a character.
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) {
        return std::nullopt;
    }
    const std::string_view scheme = text.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(),
            [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; })) {
        return std::nullopt;
    }
    url.scheme = lowered(scheme);
    if (url.scheme != "http" && url.scheme != "https") {
        return std::nullopt;
    }
    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) != "//") {
        return std::nullopt;
    }
    rest.remove_prefix(2);

    // authority, up to the path, query or fragment
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    // Cut off before "@" and ":" are looked for, so that those in a path such as "/a@b:1" are not
    // taken for user info or a port.
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

    // The first "@" ends the user info; a second one stays in the remainder and is refused by the
    // host or port check.
    const std::size_t at = authority.find('@');
    if (at != std::string_view::npos) {
        if (!consistsOf(authority.substr(0, at), ":")) {
            return std::nullopt;
        }
        authority.remove_prefix(at + 1);
        url.hasUserInfo = true;
    }
    std::string_view host;
    std::string_view afterHost;
    // Brackets come first because the colons inside them belong to the address: "[::1]:8080"
    // splits into "[::1]" and ":8080".
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view literal = authority.substr(1, close - 1);
        if (!isIPv6Address(literal) && !isIPvFuture(literal)) {
            return std::nullopt;
        }
        host = authority.substr(0, close + 1);
        afterHost = authority.substr(close + 1);
    } else {
        const std::size_t portColon = authority.find(':');
        host = authority.substr(0, portColon);
        afterHost = portColon == std::string_view::npos ? std::string_view() : authority.substr(portColon);
        if (host.empty() || !consistsOf(host, "")) {
            return std::nullopt;
        }
    }
    if (!afterHost.empty()) {
        if (afterHost[0] != ':') {
            return std::nullopt;
        }
        url.port = parsePort(afterHost.substr(1));
        if (!url.port) {
            return std::nullopt;
        }
    }
    url.host = std::string(host);

    // path-abempty [ "?" query ] [ "#" fragment ]
    const std::size_t hash = tail.find('#');
    // The fragment is split off first since it may hold a "?" of its own: "/a?b#c?d" gives "/a",
    // "b" and "c?d".
    const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : tail.substr(hash + 1);
    const std::string_view beforeFragment = tail.substr(0, hash);
    const std::size_t question = beforeFragment.find('?');
    const std::string_view path = beforeFragment.substr(0, question);
    const std::string_view query
        = question == std::string_view::npos ? std::string_view() : beforeFragment.substr(question + 1);
    if (!consistsOf(path, ":@/") || !consistsOf(query, ":@/?") || !consistsOf(fragment, ":@/?")) {
        return std::nullopt;
    }
    return url;
}

} // namespace orvane
