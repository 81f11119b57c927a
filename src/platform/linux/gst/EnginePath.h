#pragma once
// Which of GStreamer's two playbin families plays the streams, and which workarounds of library
// faults that path needs on the running GStreamer. Chosen once, when the engine warms up.
#include <optional>
#include <string>

namespace orvane::os {

// The environment variable that forces a path whatever the version: "playbin" or "playbin3".
inline constexpr const char* kPlaybinVariable = "ORVANEMENU_PLAYBIN";

struct EnginePath {
    // "playbin3" (its HLS demuxer is hlsdemux2) or "playbin" (the older hlsdemux).
    std::string playbin;
    bool isPlaybin3() const { return playbin == "playbin3"; }
    // hlsdemux2 hangs (1.22) or crashes (1.26) when stopped right after it started (see
    // DemuxerStartGuard); no release is known free of it.
    bool demuxerStartGuard() const { return isPlaybin3(); }
    // hlsdemux2's download thread crashed on flushing seeks back to back (see
    // GstStream::seekPacer_); no release is shown free of it.
    bool seekSpacing() const { return isPlaybin3(); }
    // The older hlsdemux's skip lead, its seek segments moved to the target, and the first audio
    // of a fresh start moved to its sample (OlderDemuxerProbes.h).
    bool olderDemuxerProbes() const { return !isPlaybin3(); }
};

// The path for GStreamer `major`.`minor`: playbin before the first release whose hlsdemux2 is not
// known to fail in outages (1.27: 1.22's corrupts the heap, 1.26's leaks), playbin3 from it on,
// unless `forced` (kPlaybinVariable's value, when set) names one. A forced value that names neither
// is reported in `problem` and ignored.
EnginePath chooseEnginePath(unsigned major, unsigned minor, const std::optional<std::string>& forced, std::string& problem);

// Whether GStreamer `major`.`minor`'s hlsdemux2 is known to corrupt the heap while the server
// refuses connections (tests that drive that outage on playbin3 skip it there).
bool hlsdemux2CorruptsHeapOnRefusedConnections(unsigned major, unsigned minor);
// Whether GStreamer `major`.`minor`'s hlsdemux2 is known to leave main contexts and their
// descriptors behind for every pipeline dropped after an outage.
bool hlsdemux2LeaksOnOutages(unsigned major, unsigned minor);
// Whether GStreamer `major`.`minor`'s hlsdemux2 is known to crash when playbin3's first playlist
// is cut off by a read error.
bool hlsdemux2CrashesOnACutFirstPlaylist(unsigned major, unsigned minor);

} // namespace orvane::os
