/*
 * Copies a playlist out line by line with each http(s) URI replaced by what the caller's `route`
 * returns, calling it in the order of the text. Tags come before the URI line they describe, so
 * the kind, duration and byte range they announce wait in a few locals until that line uses them
 * up, while the sequence number runs on through the whole playlist. URIs inside tags go through
 * rewriteTag, which leaves that state alone.
 */
#include "http/relay/PlaylistRewriter.h"

#include "http/relay/RelayUrl.h"

#include <charconv>
#include <cstdlib>

namespace orvane::os {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads the number right after the tag and stops at the first character that does not belong to
// it, so "12 x" gives 12. A leading space, no digits at all or a value past int64_t gives nothing.
// `line` must start with `tag`.
std::optional<int64_t> integerAfter(std::string_view line, std::string_view tag)
{
    int64_t value = 0;
    const std::string_view digits = line.substr(tag.size());
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end == digits.data())
        return std::nullopt;
    return value;
}

// The duration ends at the comma before the title: "#EXTINF:10,Song" gives 10. The copy into a
// string gives strtod the terminator that a view into the playlist lacks. The range test also
// turns NaN, infinity, negative values and a day or more into 0.
double secondsAfter(std::string_view line, std::string_view tag)
{
    const std::string_view text = line.substr(tag.size());
    const std::string number(text.substr(0, text.find(',')));
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    return end != number.c_str() && value > 0 && value < 86400 ? value : 0;
}

ReferenceKind attributeKind(std::string_view line)
{
    if (line.starts_with("#EXT-X-MAP:"))
        return ReferenceKind::InitSection;
    if (line.starts_with("#EXT-X-MEDIA:") || line.starts_with("#EXT-X-I-FRAME-STREAM-INF:"))
        return ReferenceKind::Playlist;
    return ReferenceKind::Other;
}

// The tag line with its URI="…" attribute routed, when it has one. An attribute name is preceded by
// the tag's colon or a comma; a quoted value may hold commas.
std::string rewriteTag(std::string_view line, std::string_view playlistURL,
    const std::function<std::string(const PlaylistReference&)>& route)
{
    std::string out;
    size_t at = 0;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted || (line[i] != ':' && line[i] != ','))
            continue;
        const std::string_view rest = line.substr(i + 1);
        if (!rest.starts_with("URI=\""))
            continue;
        // The 5 is the length of URI= with its opening quote: for a comma at index 20 the value
        // starts at 26.
        const size_t valueStart = i + 1 + 5;
        const size_t valueEnd = line.find('"', valueStart);
        // Without a closing quote the value has no known end, so the rest of the line is copied
        // unchanged.
        if (valueEnd == std::string_view::npos)
            break;
        const std::string url = resolveReference(playlistURL, line.substr(valueStart, valueEnd - valueStart));
        out.append(line.substr(at, valueStart - at));
        if (isHttpURL(url)) {
            PlaylistReference reference;
            reference.url = url;
            reference.kind = attributeKind(line);
            out += route(reference);
        } else {
            out.append(line.substr(valueStart, valueEnd - valueStart));
        }
        // Copying resumes at the closing quote, which is thus kept. The loop's own step then moves
        // past it, and `quoted` rightly stays false because the opening quote was jumped over as
        // well.
        at = valueEnd;
        i = valueEnd;
    }
    out.append(line.substr(at));
    return out;
}

} // namespace

bool isPlaylist(std::string_view body)
{
    if (body.starts_with(kByteOrderMark))
        body.remove_prefix(kByteOrderMark.size());
    return body.starts_with("#EXTM3U");
}

std::string rewritePlaylist(std::string_view text, std::string_view playlistURL,
    const std::function<std::string(const PlaylistReference&)>& route)
{
    std::string out;
    out.reserve(text.size() * 2);
    int64_t sequence = 0;
    // What the next URI line is: a segment after #EXTINF, a variant after #EXT-X-STREAM-INF, and
    // a variant too with no tag before it (only #EXTINF makes a media playlist, and it precedes
    // every segment there).
    ReferenceKind next = ReferenceKind::Playlist;
    double seconds = 0;
    bool byteRange = false;
    bool first = true;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed is taken whole and empties `text`, which ends the loop;
        // it still gets a line feed on the way out.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // The mark is dropped from the output, and looked for on the first line only.
        if (first && line.starts_with(kByteOrderMark))
            line.remove_prefix(kByteOrderMark.size());
        first = false;
        if (line.starts_with('#')) {
            if (line.starts_with("#EXT-X-MEDIA-SEQUENCE:")) {
                sequence = integerAfter(line, "#EXT-X-MEDIA-SEQUENCE:").value_or(0);
            } else if (line.starts_with("#EXTINF:")) {
                next = ReferenceKind::Segment;
                seconds = secondsAfter(line, "#EXTINF:");
            } else if (line.starts_with("#EXT-X-STREAM-INF:")) {
                next = ReferenceKind::Playlist;
            } else if (line.starts_with("#EXT-X-BYTERANGE:")) {
                byteRange = true;
            }
            out += line.find("URI=\"") != std::string_view::npos ? rewriteTag(line, playlistURL, route)
                                                                 : std::string(line);
            out += '\n';
            continue;
        }
        // Blank lines (and lines of spaces) are no URIs.
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            out += line;
            out += '\n';
            continue;
        }
        PlaylistReference reference;
        reference.url = resolveReference(playlistURL, line);
        reference.kind = next;
        if (reference.kind == ReferenceKind::Segment) {
            // Numbers go up in playlist order: after #EXT-X-MEDIA-SEQUENCE:100 the segments are
            // 100, 101 and 102. A segment whose URI is not http(s) uses up its number too, so
            // those after it keep theirs.
            reference.sequence = sequence++;
            reference.seconds = seconds;
            reference.byteRange = byteRange;
        }
        out += isHttpURL(reference.url) ? route(reference) : std::string(line);
        out += '\n';
        // What the tags said holds for one URI line. Without the reset, a later line would inherit
        // this one's duration or byte range.
        next = ReferenceKind::Playlist;
        seconds = 0;
        byteRange = false;
    }
    return out;
}

} // namespace orvane::os
