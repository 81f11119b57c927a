// The MPRIS2 service on a real session bus, driven the way the desktop drives it: playerctl,
// gdbus and plain D-Bus calls from another connection. The playback side is a fake probe and
// recording handlers, so each rule of the mapping can be checked on its own.
#include "mpris/MprisService.h"
#include "core/JsonDefaultsStore.h"
#include "core/SessionBus.h"
#include "core/VolumeControl.h"
#include "support/Files.h"
#include "support/StderrCapture.h"
#include "support/TestSupport.h"
#include "mpris/TrackId.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvane::os {
namespace {

using orvane::testing::StderrCapture;
using orvane::testing::callAndWait;
using orvane::testing::connectToBus;
using orvane::testing::count;
using orvane::testing::DBusReply;
using orvane::testing::privateSessionBus;
using orvane::testing::runClient;
using orvane::testing::RunningClient;
using orvane::testing::spinFor;
using orvane::testing::spinUntil;
using orvane::testing::split;
using orvane::testing::trimmed;
using orvane::testing::Variant;

const char* const kBusName = MprisService::kBusName;
const char* const kPath = MprisService::kObjectPath;
const char* const kRoot = "org.mpris.MediaPlayer2";
const char* const kPlayer = "org.mpris.MediaPlayer2.Player";
const char* const kProperties = "org.freedesktop.DBus.Properties";

bool contains(const std::string& in, const std::string& text)
{
    return in.find(text) != std::string::npos;
}

// A string array, as D-Bus carries one.
Variant strings(const std::vector<const char*>& items)
{
    return Variant(g_variant_new_strv(items.data(), gssize(items.size())));
}

using namespace std::chrono_literals;

// Stands in for the media engine: the test sets what the newest player reports.
class FakeProbe final : public PlaybackProbe {
public:
    std::optional<std::chrono::nanoseconds> at;
    std::optional<SeekableRange> range;

    std::optional<std::chrono::nanoseconds> position() const override { return at; }
    std::optional<SeekableRange> seekableRange() const override { return range; }

    // What a real player does when asked to move: land, then tell.
    void seekBy(std::chrono::nanoseconds step)
    {
        at = at.value_or(0s) + step;
        if (onSeeked)
            onSeeked(*at);
    }
};

class CountingApplication final : public Application {
public:
    int terminated = 0;
    void terminate() override { ++terminated; }
};

class Mpris : public ::testing::Test {
protected:
    void SetUp() override
    {
        address = privateSessionBus();
        ASSERT_FALSE(address.empty()) << "no private dbus-daemon";
        service = std::make_unique<MprisService>(application, probe);
        for (RemoteCommand command :
            { RemoteCommand::play, RemoteCommand::pause, RemoteCommand::togglePlayPause, RemoteCommand::skipForward,
                RemoteCommand::skipBackward, RemoteCommand::nextTrack, RemoteCommand::previousTrack }) {
            service->addHandler(command, [this, command] {
                calls.push_back(command);
                if (command == RemoteCommand::play)
                    return playStatus;
                if (command == RemoteCommand::skipForward || command == RemoteCommand::nextTrack)
                    probe.seekBy(15s);
                if (command == RemoteCommand::skipBackward || command == RemoteCommand::previousTrack)
                    probe.seekBy(-15s);
                return RemoteCommandResult::done;
            });
        }
        client = connectToBus(address);
        ASSERT_TRUE(client);
        // The bus gives the name a moment after the object is exported.
        ASSERT_TRUE(spinUntil([&] {
            return callAndWait(client.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "NameHasOwner", g_variant_new("(s)", kBusName))
                       .argument(0)
                == Variant(true);
        }));
    }

    void TearDown() override
    {
        service.reset();
        if (client)
            g_dbus_connection_close_sync(client.get(), nullptr, nullptr);
    }

    // Takes `arguments` (a tuple) if it is floating.
    DBusReply call(const char* interface, const char* method, GVariant* arguments = nullptr)
    {
        return callAndWait(client.get(), kBusName, kPath, interface, method, arguments);
    }

    Variant property(const char* interface, const char* name)
    {
        const DBusReply reply = call(kProperties, "Get", g_variant_new("(ss)", interface, name));
        EXPECT_TRUE(reply.ok()) << reply.errorMessage;
        return reply.argument(0);
    }

    Variant metadata() { return property(kPlayer, "Metadata"); }

    void publishStation(const std::string& name)
    {
        service->setInfo(NowPlayingInfo { true, name, "Orvane Radio" });
        service->setState(PlaybackState::playing);
    }

    // Watches the object's signals the way a desktop client sees them; ready once it shows a
    // signal of the service's connection. gdbus (GLib 2.74) prints that it found the owner of the
    // name before it asks the bus for the owner's signals, so a signal sent as soon as that line
    // shows can reach the bus first and never be routed to it.
    std::unique_ptr<RunningClient> monitor()
    {
        auto running = std::make_unique<RunningClient>(
            "gdbus", std::vector<std::string> { "monitor", "--session", "--dest", kBusName, "--object-path", kPath });
        EXPECT_TRUE(running->waitForLines("is owned by")) << running->output();
        // The service speaks on the process's shared GDBus connection: the probe goes out on it.
        const GObjectRef<GDBusConnection> bus = sessionBus();
        const bool subscribed = spinUntil([&] {
            g_dbus_connection_emit_signal(
                bus.get(), nullptr, MprisService::kObjectPath, "org.orvanemenu.TestProbe", "Ready", nullptr, nullptr);
            return running->waitForLines("TestProbe.Ready", 1, 100);
        });
        EXPECT_TRUE(subscribed) << running->output();
        return running;
    }

    std::string address;
    FakeProbe probe;
    CountingApplication application;
    std::unique_ptr<MprisService> service;
    std::vector<RemoteCommand> calls;
    RemoteCommandResult playStatus = RemoteCommandResult::failed;
    GObjectRef<GDBusConnection> client;
};

TEST_F(Mpris, IsFoundUnderItsNameWithTheFixedPlayerIdentity)
{
    const auto listed = runClient("playerctl", { "--list-all" });
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    const std::vector<std::string> players = split(listed.out, '\n');
    EXPECT_NE(std::find(players.begin(), players.end(), "orvanemenu"), players.end()) << listed.out;

    const DBusReply reply = call(kProperties, "GetAll", g_variant_new("(s)", kRoot));
    ASSERT_TRUE(reply.ok()) << reply.errorMessage;
    const Variant root = reply.argument(0);
    EXPECT_EQ(root["Identity"].string(), "OrvaneMenu");
    EXPECT_EQ(root["DesktopEntry"].string(), "orvanemenu");
    EXPECT_EQ(root["CanQuit"], Variant(true));
    EXPECT_EQ(root["CanRaise"], Variant(false));
    EXPECT_EQ(root["HasTrackList"], Variant(false));
    EXPECT_EQ(root["SupportedUriSchemes"], strings({}));
    EXPECT_EQ(root["SupportedMimeTypes"], strings({}));

    // The fixed player properties, with the D-Bus types clients parse them as.
    const auto introspection
        = runClient("gdbus", { "introspect", "--session", "--dest", kBusName, "--object-path", kPath });
    ASSERT_EQ(introspection.exitCode, 0) << introspection.err;
    for (const char* line : { "readonly x Position", "readonly a{sv} Metadata", "readonly s PlaybackStatus",
             "readwrite d Volume", "readwrite d Rate", "Seek(in  x Offset)", "signal", "Seeked(x Position)",
             "SetPosition(in  o TrackId,", "OpenUri(in  s Uri)" }) {
        EXPECT_TRUE(contains(introspection.out, line)) << line;
    }
    for (const char* name : { "CanControl", "CanPause", "CanGoNext", "CanGoPrevious" })
        EXPECT_EQ(property(kPlayer, name), Variant(true)) << name;
    for (const char* name : { "Rate", "MinimumRate", "MaximumRate", "Volume" })
        EXPECT_EQ(property(kPlayer, name), Variant(1.0)) << name;
    // Setting the volume is accepted and changes nothing.
    const DBusReply set
        = call(kProperties, "Set", g_variant_new("(ssv)", kPlayer, "Volume", g_variant_new_double(0.25)));
    EXPECT_TRUE(set.ok()) << set.errorMessage;
    EXPECT_EQ(property(kPlayer, "Volume"), Variant(1.0));
}

TEST_F(Mpris, BeforeAStationIsChosenItIsStoppedAndPlayFailsWithAReason)
{
    EXPECT_EQ(property(kPlayer, "PlaybackStatus"), Variant("Stopped"));
    EXPECT_EQ(property(kPlayer, "CanPlay"), Variant(false));
    EXPECT_EQ(metadata(), Variant(g_variant_new("a{sv}", nullptr)));
    EXPECT_EQ(property(kPlayer, "Position"), Variant(int64_t(0)));
    EXPECT_EQ(property(kPlayer, "CanSeek"), Variant(false));

    const DBusReply reply = call(kPlayer, "Play");
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.errorName, "org.mpris.MediaPlayer2.orvanemenu.Error.NoStation");
    EXPECT_EQ(reply.errorMessage, "No station has been chosen yet");
    EXPECT_EQ(calls, std::vector<RemoteCommand> { RemoteCommand::play });

    const auto played = runClient("playerctl", { "-p", "orvanemenu", "play" });
    EXPECT_NE(played.exitCode, 0);
    EXPECT_EQ(property(kPlayer, "PlaybackStatus"), Variant("Stopped"));
}

TEST_F(Mpris, NowPlayingBecomesMetadataAndStatusAndEveryChangeIsAnnounced)
{
    auto signals = monitor();
    service->setInfo(NowPlayingInfo { true, "Orvane Pulse", "Orvane Radio" });
    // The monitor prints a signal in pieces: wait for the last property it must carry.
    ASSERT_TRUE(signals->waitForLines("'CanPlay': <true>")) << signals->output();
    EXPECT_TRUE(contains(signals->output(), "'xesam:title': <'Orvane Pulse'>")) << signals->output();
    EXPECT_FALSE(contains(signals->output(), "PlaybackStatus"));
    EXPECT_FALSE(contains(signals->output(), "Position"));

    service->setState(PlaybackState::playing);
    ASSERT_TRUE(signals->waitForLines("{'PlaybackStatus': <'Playing'>}")) << signals->output();
    EXPECT_EQ(count(signals->output(), "PropertiesChanged"), 2) << signals->output();

    const auto title = runClient("playerctl", { "-p", "orvanemenu", "metadata", "title" });
    EXPECT_EQ(trimmed(title.out), "Orvane Pulse");
    const auto artist = runClient("playerctl", { "-p", "orvanemenu", "metadata", "artist" });
    EXPECT_EQ(trimmed(artist.out), "Orvane Radio");
    const auto status = runClient("playerctl", { "-p", "orvanemenu", "status" });
    EXPECT_EQ(trimmed(status.out), "Playing");
    const Variant published = metadata();
    EXPECT_EQ(published["mpris:trackid"], Variant(g_variant_new_object_path("/org/orvanemenu/station/Orvane_20Pulse")));
    EXPECT_EQ(published["xesam:artist"], strings({ "Orvane Radio" }));
    EXPECT_FALSE(published["mpris:length"]); // a live stream has no length
    EXPECT_EQ(property(kPlayer, "CanPlay"), Variant(true));

    service->setState(PlaybackState::paused);
    ASSERT_TRUE(signals->waitForLines("{'PlaybackStatus': <'Paused'>}")) << signals->output();
    EXPECT_EQ(count(signals->output(), "PropertiesChanged"), 3) << signals->output();
    EXPECT_EQ(trimmed(runClient("playerctl", { "-p", "orvanemenu", "status" }).out), "Paused");

    // Publishing what is already shown is not a change.
    service->setState(PlaybackState::paused);
    service->setInfo(NowPlayingInfo { true, "Orvane Pulse", "Orvane Radio" });
    spinFor(500);
    EXPECT_EQ(count(signals->output(), "PropertiesChanged"), 3) << signals->output();

    service->setInfo(NowPlayingInfo { true, "Orvane Harbour", "Orvane Radio" });
    ASSERT_TRUE(signals->waitForLines("/org/orvanemenu/station/Orvane_20Harbour")) << signals->output();
    EXPECT_EQ(count(signals->output(), "PropertiesChanged"), 4) << signals->output();
}

TEST_F(Mpris, TextThatIsNotUtf8IsPublishedRepaired)
{
    // D-Bus strings are UTF-8 only: a stray byte or a NUL becomes U+FFFD, the rest stays.
    const std::string title("Caf\xe9 \0FM", 8);
    service->setInfo(NowPlayingInfo { true, title, "Orvane\xff" });
    const Variant published = metadata();
    EXPECT_EQ(published["xesam:title"], Variant("Caf\uFFFD \uFFFDFM"));
    EXPECT_EQ(published["xesam:artist"], strings({ "Orvane\uFFFD" }));
    EXPECT_EQ(published["mpris:trackid"], Variant(g_variant_new_object_path(stationTrackId(title).c_str())));
}

TEST_F(Mpris, EachMethodReachesItsRemoteCommand)
{
    publishStation("Orvane Pulse");
    playStatus = RemoteCommandResult::done;
    using C = RemoteCommand;
    const int64_t second = 1'000'000;
    struct Case {
        const char* method;
        Variant arguments;
        std::vector<RemoteCommand> expected;
    };
    const auto offset = [](int64_t microseconds) { return Variant(g_variant_new("(x)", microseconds)); };
    const std::vector<Case> cases = {
        { "Play", {}, { C::play } },
        { "Pause", {}, { C::pause } },
        { "PlayPause", {}, { C::togglePlayPause } },
        { "Stop", {}, { C::pause } },
        { "Next", {}, { C::nextTrack } },
        { "Previous", {}, { C::previousTrack } },
        // Whatever the offset, a seek is one skip step in its direction.
        { "Seek", offset(5 * second), { C::skipForward } },
        { "Seek", offset(600 * second), { C::skipForward } },
        { "Seek", offset(-1), { C::skipBackward } },
        { "Seek", offset(-15 * second), { C::skipBackward } },
        { "Seek", offset(0), {} },
        { "SetPosition", Variant(g_variant_new("(ox)", "/org/orvanemenu/station/Orvane_20Pulse", int64_t(0))), {} },
        { "OpenUri", Variant(g_variant_new("(s)", "https://example.invalid/stream.m3u8")), {} },
    };
    for (const Case& c : cases) {
        calls.clear();
        const DBusReply reply = call(kPlayer, c.method, c.arguments.get());
        EXPECT_TRUE(reply.ok()) << c.method << ": " << reply.errorMessage;
        EXPECT_EQ(calls, c.expected) << c.method;
    }

    // A refusal by the handler is an error reply even with a station.
    playStatus = RemoteCommandResult::failed;
    const DBusReply refused = call(kPlayer, "Play");
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.errorName, "org.mpris.MediaPlayer2.orvanemenu.Error.Failed");
}

TEST_F(Mpris, PlayerctlSkipsMoveThePositionAndEmitSeeked)
{
    publishStation("Orvane Pulse");
    probe.at = 120s;
    probe.range = SeekableRange { 0s, 300s };
    if (probe.onPlayersChanged)
        probe.onPlayersChanged();
    ASSERT_TRUE(spinUntil([&] { return property(kPlayer, "CanSeek") == Variant(true); }));
    auto signals = monitor();

    struct Case {
        std::vector<std::string> arguments;
        RemoteCommand expected;
        int64_t position;
    };
    const std::vector<Case> cases = {
        { { "position", "15-" }, RemoteCommand::skipBackward, 105'000'000 },
        { { "position", "15+" }, RemoteCommand::skipForward, 120'000'000 },
        { { "next" }, RemoteCommand::nextTrack, 135'000'000 },
        { { "previous" }, RemoteCommand::previousTrack, 120'000'000 },
    };
    int seeked = 0;
    for (const Case& c : cases) {
        calls.clear();
        std::vector<std::string> arguments { "-p", "orvanemenu" };
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const std::string described = c.arguments.size() > 1 ? c.arguments[0] + " " + c.arguments[1] : c.arguments[0];
        const auto result = runClient("playerctl", arguments);
        EXPECT_EQ(result.exitCode, 0) << described << result.err;
        EXPECT_EQ(calls, std::vector<RemoteCommand> { c.expected }) << described;
        ASSERT_TRUE(signals->waitForLines("Seeked", ++seeked)) << signals->output();
        EXPECT_TRUE(contains(signals->output(), "Seeked (int64 " + std::to_string(c.position) + ",)"))
            << signals->output();
        EXPECT_EQ(property(kPlayer, "Position"), Variant(c.position));
    }
    // playerctl adds the time since it last read the position, as it does for any playing player.
    EXPECT_NEAR(std::strtod(trimmed(runClient("playerctl", { "-p", "orvanemenu", "position" }).out).c_str(), nullptr),
        120.0, 1.0);
    // Position moves all the time while playing: it is read, never announced.
    EXPECT_FALSE(contains(signals->output(), "'Position'")) << signals->output();
}

TEST_F(Mpris, CanSeekWhileTheStreamHasAnySeekableRange)
{
    publishStation("Orvane Pulse");
    auto signals = monitor();

    // A new player first has no range, then an empty one (a live playlist too short to rewind).
    probe.range.reset();
    probe.onPlayersChanged();
    probe.range = SeekableRange { 12s, 12s };
    spinFor(1'500);
    EXPECT_EQ(property(kPlayer, "CanSeek"), Variant(false));
    EXPECT_FALSE(contains(signals->output(), "CanSeek"));

    // A window that is still filling, 20 s of it, with nobody telling the service: a skip back
    // goes as far as it holds.
    probe.range = SeekableRange { 10s, 30s };
    ASSERT_TRUE(signals->waitForLines("'CanSeek': <true>")) << signals->output();
    EXPECT_EQ(property(kPlayer, "CanSeek"), Variant(true));
    calls.clear();
    const auto seek = runClient("playerctl", { "-p", "orvanemenu", "position", "15-" });
    EXPECT_EQ(seek.exitCode, 0) << seek.err;
    EXPECT_EQ(calls, std::vector<RemoteCommand> { RemoteCommand::skipBackward });

    // The next station's player starts again without a range.
    probe.range.reset();
    probe.onPlayersChanged();
    ASSERT_TRUE(signals->waitForLines("'CanSeek': <false>")) << signals->output();
}

TEST_F(Mpris, VolumeIsThePlayersOwnAndEveryChangeOfItIsAnnounced)
{
    orvane::testing::TemporaryDir dir;
    JsonDefaultsStore defaults(dir.path() + "/defaults.json");
    VolumeControl volume(defaults);
    volume.setVolume(0.25);
    service->useVolume(volume);
    EXPECT_EQ(property(kPlayer, "Volume"), Variant(0.25));
    auto signals = monitor();

    const auto set = [&](const Variant& value) {
        return call(kProperties, "Set", g_variant_new("(ssv)", kPlayer, "Volume", value.get()));
    };
    struct Case {
        Variant value;
        bool accepted;
        double after;
    };
    const std::vector<Case> cases = {
        { Variant(0.5), true, 0.5 }, { Variant(1.7), true, 1.0 }, // clamped, as MPRIS asks
        { Variant(-3.0), true, 0.0 }, { Variant(std::nan("")), true, 0.0 }, // no number: ignored
        { Variant("loud"), false, 0.0 },
        { Variant(g_variant_new_int32(1)), false, 0.0 }, // an integer is not the double the property is
    };
    for (const Case& c : cases) {
        const DBusReply reply = set(c.value);
        EXPECT_EQ(reply.ok(), c.accepted) << c.value;
        EXPECT_EQ(volume.volume(), c.after) << c.value;
        EXPECT_EQ(property(kPlayer, "Volume"), Variant(c.after)) << c.value;
    }
    // A change from elsewhere (a wheel over the status item) is announced the same way.
    volume.scroll(120, "vertical");
    ASSERT_TRUE(signals->waitForLines("{'Volume': <0.05")) << signals->output();
    EXPECT_EQ(count(signals->output(), "PropertiesChanged"), 4) << signals->output();
    for (const char* announced : { "{'Volume': <0.5>}", "{'Volume': <1.0>}", "{'Volume': <0.0>}" })
        EXPECT_TRUE(contains(signals->output(), announced)) << announced;

    // The volume outlives the service: it tells nobody that is gone.
    service.reset();
    volume.setVolume(0.8);
    EXPECT_EQ(volume.volume(), 0.8);
}

TEST_F(Mpris, QuitEndsTheApplication)
{
    const DBusReply reply = call(kRoot, "Quit");
    EXPECT_TRUE(reply.ok()) << reply.errorMessage;
    EXPECT_EQ(application.terminated, 1);
}

TEST(MprisName, ANameHeldByAnotherProgramIsReportedOnceAndLeftToIt)
{
    const std::string address = privateSessionBus();
    const GObjectRef<GDBusConnection> other = connectToBus(address);
    ASSERT_TRUE(other);
    const auto busCall = [&](const char* method, GVariant* arguments) {
        return callAndWait(
            other.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, arguments);
    };
    // Taken for good: not queued for, and not to be replaced.
    ASSERT_EQ(
        busCall("RequestName", g_variant_new("(su)", kBusName, 4u)).argument(0), Variant(g_variant_new_uint32(1)));

    StderrCapture capture;
    FakeProbe probe;
    CountingApplication application;
    {
        MprisService service(application, probe);
        // The bus refuses the name a moment later; a second report would follow soon after.
        EXPECT_TRUE(spinUntil([&] { return !capture.text().empty(); }));
        spinFor(500);
        capture.restore();
    }
    const std::vector<std::string> lines = split(capture.text(), '\n');
    ASSERT_EQ(lines.size(), 1u) << capture.text();
    EXPECT_TRUE(lines.front().starts_with("orvanemenu: the bus name org.mpris.MediaPlayer2.orvanemenu is taken"))
        << lines.front();
    EXPECT_EQ(busCall("GetNameOwner", g_variant_new("(s)", kBusName)).argument(0),
        Variant(g_dbus_connection_get_unique_name(other.get())));
    g_dbus_connection_close_sync(other.get(), nullptr, nullptr);
}

TEST(MprisTrackId, EveryTitleGetsItsOwnPathOutsideTheReservedTree)
{
    EXPECT_EQ(stationTrackId("Orvane Pulse"), "/org/orvanemenu/station/Orvane_20Pulse");
    EXPECT_EQ(stationTrackId("Fjälla_FM"), "/org/orvanemenu/station/Fj_c3_a4lla_5fFM");
    EXPECT_EQ(stationTrackId(""), "/org/orvanemenu/station/_");
    // "_" is escaped too, so a title cannot forge another title's escape.
    EXPECT_NE(stationTrackId("a b"), stationTrackId("a_20b"));
    EXPECT_TRUE(g_variant_is_object_path(stationTrackId("R&B / Soul 24/7 ☂").c_str()));
}

} // namespace
} // namespace orvane::os
