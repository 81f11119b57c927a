#include "gst/EnginePath.h"

namespace orvane::os {

namespace {

// GStreamer 1.22's hlsdemux2 corrupts the heap while the server refuses connections: bare playbin3
// playing a live stream whose server stops listening for 5 s of every 8 died with SIGSEGV or
// "malloc(): unaligned tcache chunk detected" within minutes (AdaptiveDemux and multiqueue
// threads) in 11 of 12 runs, without any call from the application, whether the pipeline was
// reused or made anew after each error; 404, 500, resets and cut bodies did not do it. The same
// program on GStreamer 1.26 (Debian 13) went through 2,900 refused-connection errors cleanly.
// Before 1.26, the first release seen to be sound, the engine plays through playbin and the older
// hlsdemux, which survives the same loop and seeks inside the live window as exactly.
constexpr unsigned kFirstSoundHlsdemux2Minor = 26;

bool atLeast(unsigned major, unsigned minor, unsigned wantedMinor)
{
    return major > 1 || (major == 1 && minor >= wantedMinor);
}

} // namespace

bool hlsdemux2CorruptsHeapOnRefusedConnections(unsigned major, unsigned minor)
{
    return !atLeast(major, minor, kFirstSoundHlsdemux2Minor);
}

EnginePath chooseEnginePath(unsigned major, unsigned minor, const std::optional<std::string>& forced, std::string& problem)
{
    EnginePath path;
    path.playbin = hlsdemux2CorruptsHeapOnRefusedConnections(major, minor) ? "playbin" : "playbin3";
    if (forced && !forced->empty()) {
        if (*forced == "playbin" || *forced == "playbin3")
            path.playbin = *forced;
        else
            problem = std::string(kPlaybinVariable) + " \"" + *forced + "\" names no playbin (playbin or playbin3); using "
                + path.playbin;
    }
    if (path.isPlaybin3()) {
        // A stop right after the start hangs 1.22 and crashes 1.26 (PipelineReaper.h). Seeks
        // back to back crashed 1.22 through the program, and no release is shown free of it.
        // They cost a stop up to 200 ms of waiting on the reaper's thread, and skips closer
        // together than 400 ms fold into one.
        path.demuxerStartGuard = true;
        path.seekSpacing = true;
    } else {
        path.olderDemuxerProbes = true;
    }
    return path;
}

} // namespace orvane::os
