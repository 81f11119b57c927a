#include "gst/EnginePath.h"

namespace orvane::os {

namespace {

// GStreamer 1.22's hlsdemux2 corrupts the heap while the server refuses connections: bare playbin3
// playing a live stream whose server stops listening for 5 s of every 8 died with SIGSEGV or
// "malloc(): unaligned tcache chunk detected" within minutes (AdaptiveDemux and multiqueue
// threads) in 11 of 12 runs, without any call from the application, whether the pipeline was
// reused or made anew after each error; 404, 500, resets and cut bodies did not do it. The same
// program on GStreamer 1.26 (Debian 13) went through 2,900 refused-connection errors cleanly.
constexpr unsigned kFirstHeapSafeHlsdemux2Minor = 26;

// GStreamer 1.26.2's hlsdemux2 (Debian 13) leaves two GLib main contexts behind, with their
// descriptors, for every pipeline that failed in an outage and was dropped: both are made by the
// demuxer (one as it is made, one as it starts), the demuxer itself is finalised, its contexts
// are not. A day of network drops would take the process towards its descriptor limit, and it
// grows 2 MiB an hour (bench/soak.sh, an hour: 19 to 62 descriptors, +1.96 MiB/hour, against 18
// to 19 and +0.26 on 1.22); GstPlayerTest.OutagesLeaveNoPipelinesThreadsOrDescriptorsBehind
// shows it in a dozen outages (21 to 32 descriptors), on the older hlsdemux none. 1.22's
// hlsdemux2 has no such leak.
constexpr unsigned kLeakingHlsdemux2Minor = 26;

// GStreamer 1.26.2's hlsdemux2 also crashes when the first playlist, which playbin3 fetches with
// souphttpsrc and pushes into the demuxer, is cut off by a read error (the download cap on an
// endless playlist): SIGSEGV in libgstadaptivedemux2 on the souphttpsrc streaming thread, inside
// the event push that ends the playlist (gdb, GstBodyCapTest…/playlist.playbin3 on Debian 13, the
// same signature as the stop fault of PipelineReaper.h); 1.22's hlsdemux2 and the older hlsdemux
// fail such a stream cleanly.
constexpr unsigned kCutPlaylistCrashHlsdemux2Minor = 26;

// Until a release is seen free of both, the engine plays through playbin and the older hlsdemux,
// which survives the same outages, leaves nothing behind and, with the probes of OlderDemuxerProbes.cpp,
// seeks inside the live window as exactly.
constexpr unsigned kFirstSoundHlsdemux2Minor = 27;

bool atLeast(unsigned major, unsigned minor, unsigned wantedMinor)
{
    return major > 1 || (major == 1 && minor >= wantedMinor);
}

} // namespace

bool hlsdemux2CorruptsHeapOnRefusedConnections(unsigned major, unsigned minor)
{
    return !atLeast(major, minor, kFirstHeapSafeHlsdemux2Minor);
}

bool hlsdemux2LeaksOnOutages(unsigned major, unsigned minor)
{
    return major == 1 && minor == kLeakingHlsdemux2Minor;
}

bool hlsdemux2CrashesOnACutFirstPlaylist(unsigned major, unsigned minor)
{
    return major == 1 && minor == kCutPlaylistCrashHlsdemux2Minor;
}

EnginePath chooseEnginePath(unsigned major, unsigned minor, const std::optional<std::string>& forced, std::string& problem)
{
    EnginePath path;
    path.playbin = atLeast(major, minor, kFirstSoundHlsdemux2Minor) ? "playbin3" : "playbin";
    if (forced && !forced->empty()) {
        if (*forced == "playbin" || *forced == "playbin3")
            path.playbin = *forced;
        else
            problem = std::string(kPlaybinVariable) + " \"" + *forced + "\" names no playbin (playbin or playbin3); using "
                + path.playbin;
    }
    return path;
}

} // namespace orvane::os
