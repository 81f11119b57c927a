#include "playback/AudioPlayer.h"

#include "playback/StreamResolution.h"
#include "settings/Url.h"

#include <utility>

namespace orvane {

namespace {

// Shown as the artist when no programme name is known.
constexpr const char* kDefaultArtist = "Orvane Radio";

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
    return player_ && player_->isPlaying();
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
    auto newPlayer = services_.media.open(url);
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
    services_.nowPlaying.setState(PlaybackState::paused);
    notifyStateChange();
}

void AudioPlayer::resume()
{
    if (player_) {
        player_->play();
    }
    services_.nowPlaying.setState(PlaybackState::playing);
    notifyStateChange();
}

void AudioPlayer::skip(std::chrono::nanoseconds by)
{
    if (!player_) {
        return;
    }
    // Without a position or a window there is nowhere the step can be measured from or kept in.
    const std::optional<std::chrono::nanoseconds> now = player_->position();
    const std::optional<SeekableRange> range = player_->seekableRange();
    if (!now || !range || range->end < range->start) {
        return;
    }
    // The lower bound is tested first.
    std::chrono::nanoseconds target = *now + by;
    if (target < range->start) {
        target = range->start;
    } else if (target > range->end) {
        target = range->end;
    }
    // The older hlsdemux (GStreamer 1.22) ends a live window's range three segments before the
    // playlist's end, yet plays on past that end: a forward skip clamped there would move the audio
    // back, so from past the end it stays put. A skip back from before the start still goes to the
    // start: that is where the window's oldest audio is (hlsdemux2 on 1.26 reports a position a
    // little before the start of the range it reports, and a skip back there must still land).
    if (by > std::chrono::nanoseconds::zero() && target < *now) {
        return;
    }
    player_->seek(target);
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
    services_.nowPlaying.setInfo(info);
    services_.nowPlaying.setState(PlaybackState::playing);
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
    RemoteCommands& center = services_.remoteCommands;
    const std::weak_ptr<AudioPlayer> weak = weak_from_this();
    using Result = RemoteCommandResult;

    // Each handler looks the player up afresh; once it is gone they do nothing.
    center.addHandler(RemoteCommand::play, [weak] {
        const auto self = weak.lock();
        if (!self || !self->currentChannel_) {
            return Result::failed;
        }
        self->play(*self->currentChannel_);
        return Result::done;
    });
    center.addHandler(RemoteCommand::pause, [weak] {
        if (const auto self = weak.lock()) {
            self->pause();
        }
        return Result::done;
    });
    center.addHandler(RemoteCommand::togglePlayPause, [weak] {
        if (const auto self = weak.lock()) {
            self->togglePlayPauseFromRemote();
        }
        return Result::done;
    });

    // The skip step is fixed; an interval carried by the command is not looked at.
    const auto skipBy = [weak](std::chrono::nanoseconds step) {
        return [weak, step] {
            if (const auto self = weak.lock()) {
                self->skip(step);
            }
            return Result::done;
        };
    };
    center.addHandler(RemoteCommand::skipForward, skipBy(skipInterval));
    center.addHandler(RemoteCommand::skipBackward, skipBy(-skipInterval));
    center.addHandler(RemoteCommand::nextTrack, skipBy(skipInterval));
    center.addHandler(RemoteCommand::previousTrack, skipBy(-skipInterval));
}

} // namespace orvane
