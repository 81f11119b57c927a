#pragma once
// Rewrites the URIs of an HLS playlist (master or media), so that a player fetches everything the
// playlist names through the relay. Plain C++, unit tested without GLib.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::os {

enum class ReferenceKind {
    // A variant or rendition playlist (a master's URI lines, EXT-X-MEDIA, EXT-X-I-FRAME-STREAM-INF).
    Playlist,
    // A media segment: a URI line after #EXTINF.
    Segment,
    // The initialisation section of the segments after it (EXT-X-MAP).
    InitSection,
    // Anything else a playlist names (a key, a preload hint): passed through, never kept.
    Other,
};

// One URI of a playlist, resolved.
struct PlaylistReference {
    // Absolute, resolved against the playlist's own URL.
    std::string url;
    ReferenceKind kind = ReferenceKind::Other;
    // A segment's media sequence number: a URL a server reuses for other audio later (names that
    // go round in a cycle) is another segment under another number.
    std::optional<int64_t> sequence;
    // A segment's duration from its #EXTINF, in seconds; 0 when none.
    double seconds = 0;
    // Whether the segment is a byte range of its URL (#EXT-X-BYTERANGE).
    bool byteRange = false;
};

// `text` with every http(s) URI, the URI lines and the URI="…" attributes of every tag, resolved
// against `playlistURL` (the URL the playlist came from, after redirects) and replaced by what
// `route` returns for it. URIs of another scheme, and lines that are neither, stay as they are.
// Lines end in "\n" (a "\r\n" becomes "\n").
std::string rewritePlaylist(std::string_view text, std::string_view playlistURL,
    const std::function<std::string(const PlaylistReference&)>& route);

// Whether `body` is an HLS playlist: it starts with "#EXTM3U" (after a byte order mark).
bool isPlaylist(std::string_view body);

} // namespace orvane::os
