// GstStream's seeks and the positions it reports: where a seek may go, when it is sent, and what
// the stream says its position is meanwhile. The states they move through are in GstStream.h.
#include "gst/GstStream.h"

#include "gst/SteadyClock.h"

#include <algorithm>

namespace orvane::os {

namespace {

// At most one flushing seek this often; see GstStream::seekPacer_.
constexpr int64_t kMinSeekIntervalNs = 400'000'000;

} // namespace

std::optional<int64_t> GstStream::positionNs() const
{
    if (seekTarget_)
        return seekTarget_;
    if (!pipeline_ || broken_ || !prerolled_)
        return std::nullopt;
    gint64 position = -1;
    if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position) && position >= 0)
        return position;
    return std::nullopt;
}

std::optional<std::pair<int64_t, int64_t>> GstStream::seekableRangeNs() const
{
    if (!pipeline_ || broken_)
        return std::nullopt;
    std::optional<std::pair<int64_t, int64_t>> range;
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
    if (gst_element_query(pipeline_, query)) {
        GstFormat format = GST_FORMAT_UNDEFINED;
        gboolean seekable = FALSE;
        gint64 start = -1;
        gint64 end = -1;
        gst_query_parse_seeking(query, &format, &seekable, &start, &end);
        if (seekable && format == GST_FORMAT_TIME && start >= 0 && end > start)
            range = std::pair<int64_t, int64_t>(start, end);
    }
    gst_query_unref(query);
    return range;
}

int64_t GstStream::seek(int64_t positionNs)
{
    positionNs = std::max<int64_t>(positionNs, 0);
    // A reopened stream starts a new axis, so a target on the old one would mean nothing.
    if (!pipeline_ || broken_)
        return positionNs;
    // The older hlsdemux's window starts at its first fragment's clock reference, and the audio in
    // that fragment only the muxer's offset later (0.7 s with FFmpeg's, see OlderDemuxerProbes.cpp): a skip
    // clamped to the window's start landed there, and the position told was that much early. The
    // target moves to the window's first audio, which is what the listener hears.
    const int64_t audioOffsetNs = alignment_ ? alignment_->windowAudioOffsetNs() : 0;
    // The query goes into the demuxer, whose streaming threads take the alignment's lock: not under it.
    const auto range = audioOffsetNs > 0 ? seekableRangeNs() : std::nullopt;
    if (range && positionNs < range->first + audioOffsetNs)
        positionNs = std::min(range->first + audioOffsetNs, range->second);
    seekTarget_ = positionNs;
    pendingSeek_ = positionNs;
    if (!prerolled_ || seeking_)
        return positionNs;
    startPendingSeekWhenDue();
    return positionNs;
}

void GstStream::startPendingSeekWhenDue()
{
    if (!pendingSeek_ || seekPacer_.isActive())
        return;
    const int64_t waitNs = path_.seekSpacing() ? lastSeekStartedNs_ + kMinSeekIntervalNs - steadyNowNs() : 0;
    if (waitNs > 0) {
        seekPacer_.start(int((waitNs + 999'999) / 1'000'000));
        return;
    }
    const int64_t target = *pendingSeek_;
    pendingSeek_.reset();
    startSeek(target);
}

void GstStream::startSeek(int64_t positionNs)
{
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    lastSeekStartedNs_ = steadyNowNs();
    // The demuxer is sent ahead of the target by the audio offset (see OlderDemuxerProbes.cpp), never
    // before the window, where it would not find a fragment.
    const std::optional<int64_t> lead = alignment_ ? alignment_->demuxerLeadNs() : std::nullopt;
    int64_t demuxerStart = positionNs;
    if (const auto range = seekableRangeNs(); lead && range && positionNs >= range->first)
        demuxerStart = std::max(range->first, positionNs - *lead);
    GstEvent* seek = gst_event_new_seek(
        1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, demuxerStart, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    if (alignment_)
        alignment_->seekSent(gst_event_get_seqnum(seek), positionNs);
    baseTimeBeforeFlush_ = gst_element_get_base_time(pipeline_);
    if (gst_element_send_event(pipeline_, seek)) {
        seeking_ = true;
        seekTarget_ = positionNs;
        // The pipeline stays playing: it prerolls at the new place within milliseconds when the
        // data comes quickly, and a queue that stays dry meanwhile pauses it (starvedTimer_).
        refilling_ = true;
        resumeAtPercent_ = 0;
        applyState();
    } else {
        // Refused (outside the window): playback goes on from where it was.
        seekTarget_.reset();
        baseTimeBeforeFlush_.reset();
    }
}

} // namespace orvane::os
