#pragma once
// Finds the rewindable variant of a station's stream in its master playlist.
#include "catalogue/OrvaneChannel.h"
#include "platform/HttpClient.h"
#include "platform/Platform.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The URL on the first line of `body` that contains `marker`, with ".norewind.m3u8" turned into
// ".m3u8"; none when the body is not valid UTF-8, no line holds the marker, or that first line
// is not an http(s) URL (later lines are never tried).
std::optional<std::string> rewindableURLFromPlaylist(std::string_view body, std::string_view marker);

// Fetches the station's master playlist once and resolves it as above. `completion` runs once,
// on any thread, with none after any failure; nothing is reported.
void resolveDVRURL(const OrvaneChannel& channel, const StreamSettings& streams, HttpClient& http,
    std::function<void(std::optional<std::string>)> completion);

} // namespace orvane
