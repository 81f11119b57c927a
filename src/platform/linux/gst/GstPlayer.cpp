/*
 * Forwards the logic's calls to one stream, if there is one, and keeps the shared list of living
 * players true from construction to destruction. The list is held weakly, so a player that
 * outlives the engine still works but notifies nobody.
 */
#include "gst/GstPlayer.h"

namespace orvane::os {

namespace {

// How long after the last dropped player its memory is handed back to the system.
constexpr int kTrimDelayMs = 2000;

} // namespace

GstPlayer::GstPlayer(std::unique_ptr<GstStream> stream, const std::shared_ptr<PlayerList>& players)
    : stream_(std::move(stream))
    , players_(players)
{
    players->alive.push_back(this);
}

GstPlayer::~GstPlayer()
{
    // Silence first: the pipeline stops and is released with the stream.
    stream_.reset();
    if (auto players = players_.lock()) {
        std::erase(players->alive, this);
        // A running timer is left alone: drops at 0 s and 1.5 s share the trim at 2 s.
        if (!players->trimTimer.isActive())
            players->trimTimer.start(kTrimDelayMs);
        // Told after the erase, so a listener asking for the position gets it from a remaining
        // player.
        if (players->engine && players->engine->onPlayersChanged)
            players->engine->onPlayersChanged();
    }
}

void GstPlayer::play()
{
    // Records the wish, not the sound: it stays true while the stream buffers or reconnects.
    playing_ = true;
    if (stream_)
        stream_->setPlaying(true);
}

void GstPlayer::pause()
{
    playing_ = false;
    if (stream_)
        stream_->setPlaying(false);
}

void GstPlayer::setVolume(double volume)
{
    if (stream_)
        stream_->setVolume(volume);
}

std::optional<std::chrono::nanoseconds> GstPlayer::position() const
{
    const auto position = stream_ ? stream_->positionNs() : std::nullopt;
    if (!position)
        return std::nullopt;
    return std::chrono::nanoseconds(*position);
}

std::optional<SeekableRange> GstPlayer::seekableRange() const
{
    const auto range = stream_ ? stream_->seekableRangeNs() : std::nullopt;
    if (!range)
        return std::nullopt;
    return SeekableRange { std::chrono::nanoseconds(range->first), std::chrono::nanoseconds(range->second) };
}

void GstPlayer::seek(std::chrono::nanoseconds target)
{
    if (!stream_)
        return;
    // Listeners hear the position the stream returns, which may differ from the target.
    const std::chrono::nanoseconds position(stream_->seek(target.count()));
    if (auto players = players_.lock(); players && players->engine && players->engine->onSeeked)
        players->engine->onSeeked(position);
}

} // namespace orvane::os
