/*
 * Turns references into relay paths and paths back into references, through two maps that must
 * change together: one from id to route, one from a reference's identity to its id. `enter` comes
 * first and sets the station and its entry route; `add` then fills the table from the playlists,
 * and `find` answers requests. There is no lock here, so callers on several threads must hold one
 * of their own.
 */
#include "http/relay/RelayRoutes.h"

#include <charconv>
#include <random>

namespace orvane::os {

namespace {

// The URL comes last, so spaces in it cannot blur the fields before it. Segment 7 gives "1 7 " and
// its URL, a playlist "0 - " and its URL.
std::string identityOf(const PlaylistReference& reference)
{
    return std::to_string(static_cast<int>(reference.kind)) + ' '
        + (reference.sequence ? std::to_string(*reference.sequence) : std::string("-")) + ' ' + reference.url;
}

// The last segment of the URL's path, as the file name of the relay's path: the demuxers and type
// finders may look at the extension. Only characters that need no escaping.
std::string fileNameOf(const std::string& url)
{
    // The query goes first, since it may hold slashes of its own. A path ending in "seg 1.ts?x=2"
    // gives "seg_1.ts"; one ending in a slash leaves no name and gives "stream".
    std::string_view path(url);
    path = path.substr(0, path.find_first_of("?#"));
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string out;
    for (const char c : name.substr(0, 64)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == '_';
        out += plain ? c : '_';
    }
    return out.empty() ? "stream" : out;
}

} // namespace

std::string RelayRoutes::Route::cacheKey() const
{
    return (reference.sequence ? std::to_string(*reference.sequence) : std::string("-")) + ' ' + reference.url;
}

RelayRoutes::RelayRoutes(std::string token)
    : token_(std::move(token))
{
}

std::string RelayRoutes::pathOf(uint64_t id, const std::string& url) const
{
    return '/' + token_ + '/' + std::to_string(id) + '/' + fileNameOf(url);
}

// Entering the current URL again keeps the routes and returns the same path. The ids run on across
// stations, so a path from the station before can never match a route of the new one.
std::string RelayRoutes::enter(const std::string& url, bool& switched)
{
    switched = station_ == 0 || url != entryURL_;
    if (switched) {
        ++station_;
        routes_.clear();
        ids_.clear();
        entryURL_ = url;
        PlaylistReference entry;
        entry.url = url;
        entry.kind = ReferenceKind::Playlist;
        entryId_ = nextId_++;
        routes_.emplace(entryId_, Route { entry, station_ });
        ids_.emplace(identityOf(entry), entryId_);
    }
    return pathOf(entryId_, url);
}

std::string RelayRoutes::add(const PlaylistReference& reference)
{
    const std::string identity = identityOf(reference);
    if (const auto known = ids_.find(identity); known != ids_.end())
        return pathOf(known->second, reference.url);
    const uint64_t id = nextId_++;
    routes_.emplace(id, Route { reference, station_ });
    ids_.emplace(identity, id);
    // Ids only grow and the map is sorted by them, so its first element is the oldest. The entry
    // route is stepped over, as the engine comes back to it for as long as the station plays. With
    // 4096 routes held, one more drops exactly one.
    while (routes_.size() > kMaxRoutes) {
        auto oldest = routes_.begin();
        if (oldest->first == entryId_)
            ++oldest;
        ids_.erase(identityOf(oldest->second.reference));
        routes_.erase(oldest);
    }
    return pathOf(id, reference.url);
}

std::optional<RelayRoutes::Route> RelayRoutes::find(std::string_view path) const
{
    // "/<token>/<id>/<name>"
    if (!path.starts_with('/'))
        return std::nullopt;
    path.remove_prefix(1);
    // The length is tested first, so that reading the character after the token stays inside the
    // path.
    if (path.size() <= token_.size() || path.substr(0, token_.size()) != token_ || path[token_.size()] != '/')
        return std::nullopt;
    path.remove_prefix(token_.size() + 1);
    uint64_t id = 0;
    const auto [end, error] = std::from_chars(path.data(), path.data() + path.size(), id);
    if (error != std::errc() || end == path.data())
        return std::nullopt;
    const auto route = routes_.find(id);
    if (route == routes_.end())
        return std::nullopt;
    // The name must be the one handed out, so one path stands for one URL only.
    const std::string_view name(end, static_cast<size_t>(path.data() + path.size() - end));
    if (name != "/" + fileNameOf(route->second.reference.url))
        return std::nullopt;
    // A copy, so the caller can go on using the route after the table has changed.
    return route->second;
}

std::string makeRelayToken()
{
    std::random_device source;
    std::string token;
    constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 4; ++i) {
        // Each word gives eight digits, the lowest first: 0x1234abcd becomes "dcba4321".
        const uint32_t word = source();
        for (int shift = 0; shift < 32; shift += 4)
            token += kDigits[(word >> shift) & 0xf];
    }
    return token;
}

} // namespace orvane::os
