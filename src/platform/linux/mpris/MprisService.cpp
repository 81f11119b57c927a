#include "mpris/MprisService.h"

#include "core/DBusText.h"
#include "core/SessionBus.h"
#include "core/VolumeControl.h"
#include "mpris/MprisInterfaces.h"
#include "mpris/TrackId.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace orvane::os {

namespace {

constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

// After a player appears, how often and how long to look for its seekable range.
constexpr guint kRangeWatchIntervalMs = 500;
constexpr int kRangeWatchTicks = 60;

void report(const std::string& line)
{
    std::fprintf(stderr, "orvanemenu: %s\n", line.c_str());
}

bool sameInfo(const std::optional<NowPlayingInfo>& a, const std::optional<NowPlayingInfo>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->isLiveStream == b->isLiveStream && a->title == b->title && a->artist == b->artist);
}

// A floating a{sv}: mpris:trackid (o), xesam:title (s), xesam:artist (as), or empty before a station.
GVariant* metadataOf(const std::optional<NowPlayingInfo>& info)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    if (info) {
        g_variant_builder_add(
            &builder, "{sv}", "mpris:trackid", g_variant_new_object_path(stationTrackId(info->title).c_str()));
        g_variant_builder_add(&builder, "{sv}", "xesam:title", dbusString(info->title));
        GVariant* artist = dbusString(info->artist);
        g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_array(G_VARIANT_TYPE_STRING, &artist, 1));
        // A live stream has no length; clients show no progress bar without mpris:length.
    }
    return g_variant_builder_end(&builder);
}

GVariant* noStrings()
{
    return g_variant_new_strv(nullptr, 0);
}

} // namespace

MprisService::MprisService(Application& application, PlaybackProbe& probe)
    : application_(application)
    , probe_(probe)
{
    announced_ = current();
    probe_.onSeeked = [this](std::chrono::nanoseconds position) {
        emitSeeked(position);
        announceChanges();
    };
    probe_.onPlayersChanged = [this] {
        announceChanges();
        watchSeekableRange();
    };
    registerOnBus();
}

void MprisService::registerOnBus()
{
    std::string error;
    bus_ = sessionBus(&error);
    if (!bus_) {
        report("no session bus (" + error + "); media keys and media controls will not reach the player");
        return;
    }
    GError* raw = nullptr;
    introspection_.reset(g_dbus_node_info_new_for_xml(kMprisInterfacesXml, &raw));
    GErrorPtr failure(raw);
    if (introspection_) {
        static const GDBusInterfaceVTable kVTable { onMethodCall, onGetProperty, onSetProperty, {} };
        for (GDBusInterfaceInfo** interface = introspection_->interfaces; *interface && !failure; ++interface) {
            const guint id
                = g_dbus_connection_register_object(bus_.get(), kObjectPath, *interface, &kVTable, this, nullptr, &raw);
            failure.reset(raw);
            if (id != 0)
                registrations_.push_back(id);
        }
    }
    if (failure) {
        report(std::string("cannot export ") + kObjectPath + " on the session bus (" + failure->message
            + "); media keys and media controls will not reach the player");
        for (const guint id : registrations_)
            g_dbus_connection_unregister_object(bus_.get(), id);
        registrations_.clear();
        return;
    }
    // The object is there before the name is: whoever sees the name finds the player. The name is
    // not queued for: while another program holds it, media keys are that program's.
    nameOwnerId_ = g_bus_own_name_on_connection(
        bus_.get(), kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, onNameAcquired, onNameLost, this, nullptr);
}

MprisService::~MprisService()
{
    probe_.onSeeked = nullptr;
    probe_.onPlayersChanged = nullptr;
    if (volume_)
        volume_->removeListener(volumeListener_);
    // Releases the name at once (GDBus waits for the bus's answer), so a next owner can take it.
    if (nameOwnerId_)
        g_bus_unown_name(nameOwnerId_);
    // GDBus answers method calls and property reads still queued for the object with an error
    // once it is unregistered.
    for (const guint id : registrations_)
        g_dbus_connection_unregister_object(bus_.get(), id);
}

void MprisService::onNameAcquired(GDBusConnection*, const char*, gpointer self)
{
    static_cast<MprisService*>(self)->nameAcquired_ = true;
}

void MprisService::onNameLost(GDBusConnection* bus, const char* name, gpointer self)
{
    auto& service = *static_cast<MprisService*>(self);
    // GDBus also calls this when the connection closes (the session ends): nothing to report then.
    if (service.nameAcquired_ || !bus || g_dbus_connection_is_closed(bus))
        return;
    report(std::string("the bus name ") + name
        + " is taken by another program; media keys and media controls will reach that one, not this player");
}

void MprisService::useVolume(VolumeControl& volume)
{
    if (volume_)
        volume_->removeListener(volumeListener_);
    volume_ = &volume;
    volumeListener_ = volume_->addListener([this](double) { announceChanges(); });
    announceChanges();
}

double MprisService::volume() const
{
    return volume_ ? volume_->volume() : 1.0;
}

void MprisService::setVolume(double volume)
{
    if (volume_)
        volume_->setVolume(volume);
}

void MprisService::setInfo(const NowPlayingInfo& info)
{
    info_ = info;
    announceChanges();
}

void MprisService::setState(PlaybackState state)
{
    state_ = state;
    announceChanges();
}

void MprisService::addHandler(RemoteCommand command, RemoteCommandHandler handler)
{
    if (handler)
        handlers_[command].push_back(std::move(handler));
}

void MprisService::onMethodCall(GDBusConnection*, const char*, const char*, const char* interface, const char* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
{
    auto& service = *static_cast<MprisService*>(self);
    const std::string name = method;
    if (std::string_view(interface) == kPlayerInterface) {
        service.playerMethod(name, parameters, invocation);
        return;
    }
    // Answered before the program starts to end, so the caller learns that it was heard.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Quit")
        service.application_.terminate();
    // Raise: there is no window to raise (CanRaise is false).
}

void MprisService::playerMethod(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation)
{
    if (method == "Next")
        perform(RemoteCommand::nextTrack, invocation);
    else if (method == "Previous")
        perform(RemoteCommand::previousTrack, invocation);
    else if (method == "Pause")
        perform(RemoteCommand::pause, invocation);
    else if (method == "PlayPause")
        perform(RemoteCommand::togglePlayPause, invocation);
    // A radio has nothing to rewind to on stop; stopping is pausing, as the menu does it.
    else if (method == "Stop")
        perform(RemoteCommand::pause, invocation);
    else if (method == "Play")
        perform(RemoteCommand::play, invocation);
    else if (method == "Seek") {
        gint64 offset = 0;
        g_variant_get(parameters, "(x)", &offset);
        seek(offset, invocation);
    } else {
        // SetPosition and OpenUri: a live stream has no fixed positions to name, and the player
        // plays its own catalogue only; both are accepted and change nothing.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

GVariant* MprisService::onGetProperty(
    GDBusConnection*, const char*, const char*, const char* interface, const char* property, GError**, gpointer self)
{
    const auto& service = *static_cast<const MprisService*>(self);
    if (std::string_view(interface) == kPlayerInterface)
        return service.playerProperty(property);
    return service.rootProperty(property);
}

GVariant* MprisService::rootProperty(const std::string& name) const
{
    if (name == "CanQuit")
        return g_variant_new_boolean(TRUE);
    if (name == "CanRaise" || name == "HasTrackList")
        return g_variant_new_boolean(FALSE);
    if (name == "Identity")
        return g_variant_new_string("OrvaneMenu");
    if (name == "DesktopEntry")
        return g_variant_new_string("orvanemenu");
    // SupportedUriSchemes, SupportedMimeTypes: the player plays its own catalogue only; it opens
    // nothing it is handed.
    return noStrings();
}

GVariant* MprisService::playerProperty(const std::string& name) const
{
    if (name == "PlaybackStatus")
        return g_variant_new_string(playbackStatus().c_str());
    if (name == "Metadata")
        return metadata();
    if (name == "Volume")
        return g_variant_new_double(volume());
    if (name == "Position")
        return g_variant_new_int64(positionMicroseconds());
    if (name == "CanPlay")
        return g_variant_new_boolean(canPlay());
    if (name == "CanSeek")
        return g_variant_new_boolean(canSeek());
    // A live radio plays at its own pace: Rate, MinimumRate and MaximumRate are fixed.
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate")
        return g_variant_new_double(1.0);
    // CanGoNext, CanGoPrevious, CanPause, CanControl.
    return g_variant_new_boolean(TRUE);
}

gboolean MprisService::onSetProperty(GDBusConnection*, const char*, const char*, const char*, const char* property,
    GVariant* value, GError**, gpointer self)
{
    // GDBus lets through only the writable properties, Volume and Rate, with their type (d).
    // Setting the rate is accepted and ignored, as MPRIS allows for a fixed rate.
    if (std::string_view(property) == "Volume")
        static_cast<MprisService*>(self)->setVolume(g_variant_get_double(value));
    return TRUE;
}

std::string MprisService::playbackStatus() const
{
    if (!state_)
        return "Stopped";
    return *state_ == PlaybackState::playing ? "Playing" : "Paused";
}

GVariant* MprisService::metadata() const
{
    return metadataOf(info_);
}

int64_t MprisService::positionMicroseconds() const
{
    const auto position = probe_.position();
    return position ? std::chrono::duration_cast<std::chrono::microseconds>(*position).count() : 0;
}

// Seeking is offered whenever a skip can move the audio at all: any seekable range wider than
// nothing, however short. The skip clamps its target into that range, so a stream that has just
// (re)started or a broadcaster's short window still goes back as far as it holds; with a minimum
// width, playerctl would answer a skip in a 20 s window with "No player could handle this command".
// A plain live playlist without rewind is no special case: on 3 segments the older hlsdemux keeps
// its distance from the live edge and reports no range, so a skip could do nothing and none is
// claimed; on 6 (or on 3 with hlsdemux2) it reports a few seconds, which a skip back can use.
// Nothing but the range decides, since the engine cannot tell a short window from a growing one,
// nor a variant without rewind from a window that has just started.
bool MprisService::canSeek() const
{
    const std::optional<SeekableRange> range = probe_.seekableRange();
    return range && range->width() > std::chrono::nanoseconds::zero();
}

void MprisService::perform(RemoteCommand command, GDBusMethodInvocation* invocation)
{
    const auto found = handlers_.find(command);
    if (found == handlers_.end() || found->second.empty()) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, kErrorNotSupported, "This player does not answer this command");
        return;
    }
    // A handler may register further handlers; run the ones there were when the command came.
    const std::vector<RemoteCommandHandler> handlers = found->second;
    bool failed = false;
    for (const RemoteCommandHandler& handler : handlers)
        failed = handler() == RemoteCommandResult::failed || failed;
    if (!failed)
        g_dbus_method_invocation_return_value(invocation, nullptr);
    // The one refusal the player makes is playing before a station exists; say so plainly.
    else if (!info_)
        g_dbus_method_invocation_return_dbus_error(invocation, kErrorNoStation, "No station has been chosen yet");
    else
        g_dbus_method_invocation_return_dbus_error(
            invocation, kErrorFailed, "The player could not carry out this command");
}

void MprisService::seek(int64_t offsetMicroseconds, GDBusMethodInvocation* invocation)
{
    // The step is the player's own; the offset gives only the direction.
    if (offsetMicroseconds > 0)
        perform(RemoteCommand::skipForward, invocation);
    else if (offsetMicroseconds < 0)
        perform(RemoteCommand::skipBackward, invocation);
    else
        g_dbus_method_invocation_return_value(invocation, nullptr);
}

MprisService::Announced MprisService::current() const
{
    return Announced { playbackStatus(), info_, canPlay(), canSeek(), volume() };
}

void MprisService::announceChanges()
{
    const Announced now = current();
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    bool any = false;
    const auto add = [&](const char* name, GVariant* value) {
        g_variant_builder_add(&changed, "{sv}", name, value);
        any = true;
    };
    if (now.playbackStatus != announced_.playbackStatus)
        add("PlaybackStatus", g_variant_new_string(now.playbackStatus.c_str()));
    if (!sameInfo(now.info, announced_.info))
        add("Metadata", metadataOf(now.info));
    if (now.canPlay != announced_.canPlay)
        add("CanPlay", g_variant_new_boolean(now.canPlay));
    if (now.canSeek != announced_.canSeek)
        add("CanSeek", g_variant_new_boolean(now.canSeek));
    if (now.volume != announced_.volume)
        add("Volume", g_variant_new_double(now.volume));
    announced_ = now;
    const GVariantRef properties(g_variant_builder_end(&changed));
    if (!any || registrations_.empty())
        return;
    GError* raw = nullptr;
    g_dbus_connection_emit_signal(bus_.get(), nullptr, kObjectPath, kPropertiesInterface, "PropertiesChanged",
        g_variant_new("(s@a{sv}@as)", kPlayerInterface, properties.get(), noStrings()), &raw);
    // Only a closed connection refuses a signal; the session is ending then.
    const GErrorPtr ignored(raw);
}

void MprisService::emitSeeked(std::chrono::nanoseconds position)
{
    if (registrations_.empty())
        return;
    GError* raw = nullptr;
    g_dbus_connection_emit_signal(bus_.get(), nullptr, kObjectPath, kPlayerInterface, "Seeked",
        g_variant_new("(x)", gint64(std::chrono::duration_cast<std::chrono::microseconds>(position).count())), &raw);
    const GErrorPtr ignored(raw);
}

void MprisService::watchSeekableRange()
{
    rangeWatchTicksLeft_ = kRangeWatchTicks;
    rangeWatch_.reset(g_timeout_add(kRangeWatchIntervalMs, onRangeWatchTick, this));
}

gboolean MprisService::onRangeWatchTick(gpointer self)
{
    auto& service = *static_cast<MprisService*>(self);
    service.announceChanges();
    if (--service.rangeWatchTicksLeft_ > 0 && !service.announced_.canSeek)
        return G_SOURCE_CONTINUE;
    service.rangeWatch_.forget();
    return G_SOURCE_REMOVE;
}

} // namespace orvane::os
