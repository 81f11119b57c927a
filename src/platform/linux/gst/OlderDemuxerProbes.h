#pragma once
// The probes of the older HLS demuxer's path only (EnginePath::olderDemuxerProbes): GStreamer
// 1.22's hlsdemux starts a seek, and a fresh start, at a fragment's clock reference rather than at
// its audio, so skips landed late and the first sound waited. The probes measure the stream's audio
// offset, move the segment that answers a seek to its target, and start a fresh start's segment at
// its first audio (the evidence is in OlderDemuxerProbes.cpp). hlsdemux2 needs none of it.
#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace orvane::os {

// What one stream shares with the older demuxer's streaming threads: the seek under way and the
// audio offset measured. Made by the stream on the main thread; every field is under the mutex.
class SeekAlignment {
public:
    // Installs the probes on every element of `pipeline` they belong on (hlsdemux, the MPEG-TS
    // demuxer under it, the audio decoders) as the pipeline adds it, before it starts.
    static void watch(GstElement* pipeline, const std::shared_ptr<SeekAlignment>& alignment);

    // How far before a target the demuxer is sent so that it picks the fragment holding the
    // target's audio; none when the pipeline has no older hlsdemux.
    std::optional<int64_t> demuxerLeadNs();
    // How much later than the window's start its first audio comes; 0 when not known or when the
    // pipeline has no older hlsdemux.
    int64_t windowAudioOffsetNs();
    // The seek event `seqnum` is about to go out for `targetNs`: its segment will be moved there.
    void seekSent(guint32 seqnum, int64_t targetNs);

    std::mutex mutex;
    guint32 seekSeqnum = GST_SEQNUM_INVALID;
    int64_t target = 0;
    // The first fragment's start after the HLS demuxer's latest segment event (by its seqnum).
    guint32 fragmentSeqnum = GST_SEQNUM_INVALID;
    int64_t fragmentStartNs = -1;
    // How much later than its fragment's start the audio begins; -1 unknown.
    int64_t audioOffsetNs = -1;
    // Whether the pipeline has the older HLS demuxer, whose seek segments are moved.
    bool segmentsMoved = false;
};

} // namespace orvane::os
