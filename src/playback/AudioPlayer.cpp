#include "playback/AudioPlayer.h"

#include "platform/MediaTime.h"
#include "playback/StreamResolution.h"
#include "playback/Url.h"

#include <utility>

namespace orvane {

namespace {

// Shown as the artist when no programme name is known.
constexpr const char* kDefaultArtist = "Orvane Radio";
// Units per second of the skip step.
constexpr int32_t kSkipTimescale = 600;

} // namespace

std::shared_ptr<AudioPlayer> AudioPlayer::create(Services services)
{
    auto player = std::make_shared<AudioPlayer>(ConstructionKey {}, std::move(services));
    // The handlers hold the player weakly, so they can only be made once it is shared.
    player->setupRemoteCommands();
    return player;
}

AudioPlayer::AudioPlayer(ConstructionKey, Services services)
    : services_(std::move(services))
{
}

bool AudioPlayer::isPlaying() const
{
    return player_ && player_->rate() > 0.0f;
}

void AudioPlayer::play(const OrvaneChannel& channel)
{
    // `channel` may be our own currentChannel_ (a restart); keep a copy that survives the change.
    const OrvaneChannel station = channel;
    if (player_) {
        player_->pause();
    }
    currentChannel_ = station;
    updateNowPlaying();
    notifyStateChange();

    // The task keeps the player alive until it has reported back; nothing waits for it.
    auto self = shared_from_this();
    const std::string baseURL = services_.streams.streamBaseURL;
    resolveDVRURL(
        station, services_.streams, services_.http, [self, station, baseURL](std::optional<std::string> resolved) {
            std::string url = resolved ? std::move(*resolved) : masterPlaylistURL(baseURL, station);
            MainThreadDispatcher& mainThread = self->services_.mainThread;
            mainThread.post([self, station, url = std::move(url)] { self->installPlayer(station, url); });
        });
}

void AudioPlayer::installPlayer(const OrvaneChannel& channel, const std::string& url)
{
    // A late result for a station the user has left is dropped.
    if (!currentChannel_ || currentChannel_->id != channel.id) {
        return;
    }
    // Only a malformed stream base setting gets here without a URL to play; keep what we have.
    if (!parseURL(url)) {
        return;
    }
    auto newPlayer = services_.media.makePlayer(services_.media.makePlayerItem(url));
    if (!newPlayer) {
        return;
    }
    // Dropping the previous player silences it; it needs no pause of its own.
    player_ = std::move(newPlayer);
    player_->play();
}

void AudioPlayer::pause()
{
    if (player_) {
        player_->pause();
    }
    services_.nowPlaying.setPlaybackState(PlaybackState::paused);
    notifyStateChange();
}

void AudioPlayer::resume()
{
    if (player_) {
        player_->play();
    }
    services_.nowPlaying.setPlaybackState(PlaybackState::playing);
    notifyStateChange();
}

void AudioPlayer::skip(double by)
{
    if (!player_) {
        return;
    }
    PlayerItem* item = player_->currentItem();
    if (!item) {
        return;
    }
    const MediaTime now = player_->currentTime();
    MediaTime target = mediaTimeAdd(now, mediaTimeMakeWithSeconds(by, kSkipTimescale));
    const std::vector<MediaTimeRange> ranges = item->seekableTimeRanges();
    if (ranges.empty()) {
        return;
    }
    // Only the last range bounds the seek; the lower bound is tested first.
    const MediaTime start = ranges.back().start;
    const MediaTime end = mediaTimeRangeGetEnd(ranges.back());
    if (mediaTimeCompare(target, start) < 0) {
        target = start;
    } else if (mediaTimeCompare(target, end) > 0) {
        target = end;
    }
    // A range or position that is not a number (invalid, indefinite, infinite) can leave the
    // clamp with no real place to go; no seek is made then.
    if (!target.isNumeric()) {
        return;
    }
    // The older hlsdemux (GStreamer 1.22) ends a live window's range three segments before the
    // playlist's end, yet plays on past that end: a forward skip clamped there would move the audio
    // back, so from past the end it stays put. A skip back from before the start still goes to the
    // start: that is where the window's oldest audio is (hlsdemux2 on 1.26 reports a position a
    // little before the start of the range it reports, and a skip back there must still land).
    if (by > 0 && now.isNumeric() && mediaTimeCompare(target, now) < 0) {
        return;
    }
    player_->seekToTime(target, kMediaTimeZero, kMediaTimeZero);
}

void AudioPlayer::updateNowPlaying(std::optional<std::string> programName)
{
    if (!currentChannel_) {
        return;
    }
    NowPlayingInfo info;
    info.isLiveStream = true;
    if (programName && !programName->empty()) {
        info.title = *programName;
        info.artist = currentChannel_->name;
    } else {
        info.title = currentChannel_->name;
        info.artist = kDefaultArtist;
    }
    services_.nowPlaying.setNowPlayingInfo(info);
    services_.nowPlaying.setPlaybackState(PlaybackState::playing);
}

void AudioPlayer::notifyStateChange()
{
    // A copy, so a callback that replaces onStateChange does not destroy itself while running.
    if (auto callback = onStateChange) {
        callback();
    }
}

void AudioPlayer::togglePlayPauseFromRemote()
{
    if (isPlaying()) {
        pause();
    } else if (hasPlayer()) {
        resume();
    } else if (currentChannel_) {
        play(*currentChannel_);
    }
}

void AudioPlayer::setupRemoteCommands()
{
    RemoteCommandCenter& center = services_.remoteCommands;
    const std::weak_ptr<AudioPlayer> weak = weak_from_this();
    using Status = RemoteCommandHandlerStatus;

    // Each handler looks the player up afresh; once it is gone they do nothing.
    center.addHandler(RemoteCommand::play, [weak] {
        const auto self = weak.lock();
        if (!self || !self->currentChannel_) {
            return Status::commandFailed;
        }
        self->play(*self->currentChannel_);
        return Status::success;
    });
    center.addHandler(RemoteCommand::pause, [weak] {
        if (const auto self = weak.lock()) {
            self->pause();
        }
        return Status::success;
    });
    center.addHandler(RemoteCommand::togglePlayPause, [weak] {
        if (const auto self = weak.lock()) {
            self->togglePlayPauseFromRemote();
        }
        return Status::success;
    });

    // The skip step is fixed; an interval carried by the command is not looked at.
    const auto skipBy = [weak](double seconds) {
        return [weak, seconds] {
            if (const auto self = weak.lock()) {
                self->skip(seconds);
            }
            return Status::success;
        };
    };
    center.setPreferredIntervals(RemoteCommand::skipForward, { skipInterval });
    center.addHandler(RemoteCommand::skipForward, skipBy(skipInterval));
    center.setPreferredIntervals(RemoteCommand::skipBackward, { skipInterval });
    center.addHandler(RemoteCommand::skipBackward, skipBy(-skipInterval));
    center.addHandler(RemoteCommand::nextTrack, skipBy(skipInterval));
    center.addHandler(RemoteCommand::previousTrack, skipBy(-skipInterval));
}

} // namespace orvane
