/*
 * Builds an absolute URL by cutting the base and the reference into views, choosing which parts
 * come from which, and joining them into a new string. resolveReference() calls split() on the
 * reference first and on the base only when the reference has no scheme. The path then goes
 * through merge() and removeDotSegments() as the case needs. The views point into the caller's
 * strings, which must outlive them. A separate prefix test tells http and https URLs from others.
 */
#include "http/relay/RelayUrl.h"

#include <cctype>
#include <optional>

namespace orvane::os {

namespace {

struct Parts {
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
};

// RFC 3986 appendix B's split, without the fragment.
Parts split(std::string_view text)
{
    Parts parts;
    if (const size_t hash = text.find('#'); hash != std::string_view::npos)
        text = text.substr(0, hash);
    const size_t colon = text.find(':');
    // A colon ends a scheme only when it comes before the first "/" or "?" and the text starts
    // with a letter. So "a/b:c" is a path, while "x:c" has the scheme "x".
    const size_t delimiter = text.find_first_of("/?");
    if (colon != std::string_view::npos && colon > 0 && (delimiter == std::string_view::npos || colon < delimiter)
        && std::isalpha(static_cast<unsigned char>(text[0]))) {
        parts.scheme = text.substr(0, colon);
        text.remove_prefix(colon + 1);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        // With nothing after the authority, `end` is npos and substr() takes the rest: "//host"
        // leaves an empty path.
        const size_t end = text.find_first_of("/?");
        parts.authority = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    }
    if (const size_t question = text.find('?'); question != std::string_view::npos) {
        parts.query = text.substr(question + 1);
        text = text.substr(0, question);
    }
    parts.path = text;
    return parts;
}

// Section 5.2.4.
std::string removeDotSegments(std::string_view input)
{
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            // With "/a/b" in the output, "/../g" becomes "/g" and the output shrinks to "/a". A
            // final "/.." becomes "/", so the result keeps its closing slash. Once the output is
            // empty, a further ".." removes nothing.
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const size_t last = output.rfind('/');
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search starts at 1 so that a leading slash goes with its segment: "/a/b" moves
            // "/a" and leaves "/b". A segment has at least one character, so the loop ends.
            const size_t next = input.find('/', 1);
            const std::string_view segment = input.substr(0, next);
            output.append(segment);
            input.remove_prefix(segment.size());
        }
    }
    return output;
}

// Section 5.2.3.
std::string merge(const Parts& base, std::string_view reference)
{
    if (base.authority && base.path.empty())
        return "/" + std::string(reference);
    const size_t slash = base.path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string(reference);
    // The base's last segment gives way to the reference: "/live/x.m3u8" and "s1.ts" make
    // "/live/s1.ts".
    return std::string(base.path.substr(0, slash + 1)) + std::string(reference);
}

std::string join(std::string_view scheme, const std::optional<std::string_view>& authority, std::string_view path,
    const std::optional<std::string_view>& query)
{
    std::string out(scheme);
    out += ':';
    if (authority) {
        out += "//";
        out += *authority;
    }
    out += path;
    if (query) {
        out += '?';
        out += *query;
    }
    return out;
}

} // namespace

std::string resolveReference(std::string_view base, std::string_view reference)
{
    const Parts r = split(reference);
    if (r.scheme)
        return join(*r.scheme, r.authority, removeDotSegments(r.path), r.query);
    const Parts b = split(base);
    const std::string_view scheme = b.scheme.value_or("");
    if (r.authority)
        return join(scheme, r.authority, removeDotSegments(r.path), r.query);
    // An empty path means the base's own document, its path kept unchanged. A query in the
    // reference, even an empty one, replaces the base's.
    if (r.path.empty())
        return join(scheme, b.authority, b.path, r.query ? r.query : b.query);
    if (r.path.starts_with('/'))
        return join(scheme, b.authority, removeDotSegments(r.path), r.query);
    return join(scheme, b.authority, removeDotSegments(merge(b, r.path)), r.query);
}

bool isHttpURL(std::string_view url)
{
    const auto startsWith = [&](std::string_view prefix) {
        if (url.size() < prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            // Only the URL's side is lowered, so the prefixes must be written in lower case. The
            // cast matters because tolower() is undefined for negative char values.
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i])
                return false;
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

} // namespace orvane::os
