#pragma once
// The loopback HLS relay the engine plays through: a small HTTP server on 127.0.0.1 (a port of
// the system's choosing) that fetches the station's playlists and segments upstream with the
// program's own HTTP stack (User-Agent, the body caps of SoupBodyCap.h), rewrites every URI of
// the playlists to one of its own, and keeps the segments of the last minutes in memory
// (SegmentCache), so that a skip back into audio just heard plays at once, with no request
// upstream, on either engine path: the older hlsdemux fetches through GStreamer's HTTP source,
// hlsdemux2 through its own download helper, and both just see a server that answers at once.
//
// It runs on a thread of its own, with its own main context, so a busy main thread never holds
// up audio. It listens on loopback only and serves only the paths it handed out (RelayRoutes.h).
#include "modules/HttpModule.h"
#include "http/relay/HeldPlaylists.h"
#include "http/relay/RelayRoutes.h"
#include "http/relay/SegmentCache.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvane::os {

class LoopbackRelay final : public StreamRelay {
public:
    struct Options {
        std::size_t cacheCapBytes = SegmentCache::kDefaultCapBytes;
        std::chrono::seconds cacheSpan = SegmentCache::kDefaultSpan;
    };
    // What the relay has done so far, for tests and benchmarks.
    struct Counts {
        std::size_t cachedBytes = 0;
        std::size_t cachedSegments = 0;
        std::size_t budgetBytes = 0;
        uint64_t servedFromCache = 0;
        uint64_t fetchedUpstream = 0;
        // Playlists answered with the one served before, their server failing.
        uint64_t heldThroughOutage = 0;
        // The most the cache held at any moment.
        std::size_t peakCachedBytes = 0;
    };

    LoopbackRelay();
    explicit LoopbackRelay(Options options);
    // Stops the thread; what the engine still asks for is refused from then on.
    ~LoopbackRelay() override;
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    // Starts the relay's thread at the first call. Any thread.
    std::string route(const std::string& url) override;
    Counts counts() const;

    // What lives on the relay's thread (the server, the upstream session, the transfers).
    struct Loop;
    // One request of the engine fetched upstream.
    struct Transfer;

private:
    bool start();
    // `text` with its URIs routed; `current` false (and nothing) when the station is no longer the one playing.
    std::string rewrite(const RelayRoutes::Route& route, const std::string& playlistURL, const std::string& text,
        bool& current);
    // The playlist served last for `route` while its server fails (HeldPlaylists.h), if any.
    std::optional<std::string> standIn(const RelayRoutes::Route& route);
    // Keeps a whole segment of the station that plays.
    void keep(const RelayRoutes::Route& route, const std::string& contentType, std::string body);

    Options options_;
    // The routes, the cache and the counts, shared by the engine's thread (route) and the relay's.
    mutable std::mutex mutex_;
    RelayRoutes routes_;
    SegmentCache cache_;
    HeldPlaylists held_;
    Counts counts_;

    std::once_flag started_;
    // Set once the thread listens; 0 when it could not.
    int port_ = 0;
    std::thread thread_;
    std::unique_ptr<Loop> loop_;
};

} // namespace orvane::os
