#include "playback/StreamResolution.h"

#include "settings/Url.h"

#include <utility>

namespace orvane {

namespace {

constexpr std::string_view kNoRewindSuffix = ".norewind.m3u8";
constexpr std::string_view kRewindSuffix = ".m3u8";

bool isContinuation(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
bool isValidUTF8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Bounds of the second byte, which rule out overlongs, surrogates and values past U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3;
            low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            length = 3;
        } else if (lead == 0xED) {
            length = 3;
            high = 0x9F;
        } else if (lead == 0xF0) {
            length = 4;
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4;
            high = 0x8F;
        } else {
            return false;
        }
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (!isContinuation(bytes[i + k])) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// The byte length of the line break starting at `i`, or 0. Every one of LF, VT, FF, CR, NEL,
// LS and PS ends a line on its own, so CR LF makes an empty line between the two. In valid
// UTF-8 these byte sequences can only start at a character boundary.
std::size_t lineBreakAt(std::string_view text, std::size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x0A && c <= 0x0D) {
        return 1;
    }
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\xC2\x85")) {
        return 2;
    }
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
        return 3;
    }
    return 0;
}

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(from, start);
        if (found == std::string_view::npos) {
            break;
        }
        out.append(text.substr(start, found - start));
        out.append(to);
        start = found + from.size();
    }
    out.append(text.substr(start));
    return out;
}

} // namespace

std::optional<std::string> rewindableURLFromPlaylist(std::string_view body, std::string_view marker)
{
    // An empty marker would match every line; there is nothing to look for.
    if (marker.empty() || !isValidUTF8(body)) {
        return std::nullopt;
    }
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i <= body.size(); ++i) {
        const std::size_t breakLength = i < body.size() ? lineBreakAt(body, i) : 1;
        if (breakLength == 0) {
            continue;
        }
        const std::string_view line = body.substr(lineStart, i - lineStart);
        if (line.find(marker) != std::string_view::npos) {
            // Only the first marker line counts, even when it is not a URL.
            const auto url = parseURL(replacingAll(line, kNoRewindSuffix, kRewindSuffix));
            if (!url) {
                return std::nullopt;
            }
            return url->text;
        }
        i += breakLength - 1;
        lineStart = i + 1;
    }
    return std::nullopt;
}

void resolveDVRURL(const OrvaneChannel& channel, const StreamSettings& streams, HttpClient& http,
    std::function<void(std::optional<std::string>)> completion)
{
    const std::string masterURL = masterPlaylistURL(streams.streamBaseURL, channel);
    // A stream base setting that makes no http(s) URL leaves nothing to fetch.
    if (!parseURL(masterURL)) {
        completion(std::nullopt);
        return;
    }
    http.get(masterURL, [marker = streams.rewindHostMarker, completion = std::move(completion)](HttpResponse response) {
        // A missing body is a transport error; any status with a body is scanned alike.
        if (!response.body) {
            completion(std::nullopt);
            return;
        }
        completion(rewindableURLFromPlaylist(*response.body, marker));
    });
}

} // namespace orvane
