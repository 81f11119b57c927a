#pragma once
// The relay's table of what it handed out: every path it serves stands for one upstream URL it
// found in a playlist of the station that plays, under a token of the process. A path it did not
// hand out (another token, an id it never made or has dropped) is served nothing, so the relay
// is no proxy for URLs of anyone's choosing. Plain C++, unit tested without GLib.
#include "http/relay/PlaylistRewriter.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::os {

class RelayRoutes {
public:
    // How many routes a station keeps: a day's segments at 20 s each, hours at 2 s. The oldest go
    // first; a window of minutes never reaches back that far.
    static constexpr std::size_t kMaxRoutes = 4096;

    struct Route {
        PlaylistReference reference;
        // Which station it belongs to (the count of stations entered so far).
        uint64_t station = 0;
        // The key of its segment in the cache: its sequence number and its exact URL.
        std::string cacheKey() const;
    };

    // `token`: the unguessable part of every path.
    explicit RelayRoutes(std::string token);

    // The path of the stream at `url` (the engine's entry: a master or media playlist). Another URL
    // than the current entry's starts a new station: every route of the one before is dropped,
    // and `switched` says so.
    std::string enter(const std::string& url, bool& switched);
    // The path of a reference found in one of the current station's playlists.
    std::string add(const PlaylistReference& reference);
    // The route of `path`, when this table handed it out and still holds it.
    std::optional<Route> find(std::string_view path) const;

    uint64_t station() const { return station_; }
    std::size_t size() const { return routes_.size(); }

private:
    std::string pathOf(uint64_t id, const std::string& url) const;

    std::string token_;
    uint64_t station_ = 0;
    std::string entryURL_;
    uint64_t entryId_ = 0;
    uint64_t nextId_ = 1;
    std::map<uint64_t, Route> routes_;
    // The id already given to a reference (kind, sequence and URL), so reloads reuse it.
    std::map<std::string, uint64_t> ids_;
};

// 32 hexadecimal digits from the system's random source.
std::string makeRelayToken();

} // namespace orvane::os
