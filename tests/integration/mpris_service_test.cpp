// The MPRIS2 service on a real session bus, driven the way the desktop drives it: playerctl,
// gdbus and plain D-Bus calls from another connection. The playback side is a fake probe and
// recording handlers, so each rule of the mapping can be checked on its own.
#include "mpris/MprisService.h"
#include "core/JsonDefaultsStore.h"
#include "core/SessionBus.h"
#include "core/VolumeControl.h"
#include "support/StderrCapture.h"
#include "support/TestSupport.h"
#include "mpris/TrackId.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace orvane::os {
namespace {

using orvane::testing::StderrCapture;
using orvane::testing::callAndWait;
using orvane::testing::privateSessionBus;
using orvane::testing::runClient;
using orvane::testing::RunningClient;
using orvane::testing::spinFor;
using orvane::testing::spinUntil;

const QString kBusName = QString::fromLatin1(MprisService::kBusName);
const QString kPath = QString::fromLatin1(MprisService::kObjectPath);
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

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
        ASSERT_FALSE(address.isEmpty()) << "no private dbus-daemon";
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
        client = QDBusConnection::connectToBus(address, QStringLiteral("mpris-test-client"));
        ASSERT_TRUE(client.isConnected());
        // The bus gives the name a moment after the object is exported.
        ASSERT_TRUE(spinUntil([&] { return client.interface()->isServiceRegistered(kBusName).value(); }));
    }

    void TearDown() override
    {
        service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-client"));
    }

    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kBusName, kPath, interface, method);
        message.setArguments(arguments);
        return callAndWait(client, message);
    }

    QVariant property(const QString& interface, const QString& name)
    {
        const QDBusMessage reply
            = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), { interface, name });
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        if (reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    QVariantMap metadata()
    {
        const QVariant value = property(kPlayer, QStringLiteral("Metadata"));
        QVariantMap map;
        value.value<QDBusArgument>() >> map;
        return map;
    }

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
        auto running = std::make_unique<RunningClient>(QStringLiteral("gdbus"),
            QStringList { "monitor", "--session", "--dest", kBusName, "--object-path", kPath });
        EXPECT_TRUE(running->waitForLines(QStringLiteral("is owned by"))) << qPrintable(running->output());
        // The service speaks on the process's shared GDBus connection: the probe goes out on it.
        const GObjectRef<GDBusConnection> bus = sessionBus();
        const bool subscribed = spinUntil([&] {
            g_dbus_connection_emit_signal(
                bus.get(), nullptr, MprisService::kObjectPath, "org.orvanemenu.TestProbe", "Ready", nullptr, nullptr);
            return running->waitForLines(QStringLiteral("TestProbe.Ready"), 1, 100);
        });
        EXPECT_TRUE(subscribed) << qPrintable(running->output());
        return running;
    }

    QString address;
    FakeProbe probe;
    CountingApplication application;
    std::unique_ptr<MprisService> service;
    std::vector<RemoteCommand> calls;
    RemoteCommandResult playStatus = RemoteCommandResult::failed;
    QDBusConnection client { QString() };
};

TEST_F(Mpris, IsFoundUnderItsNameWithTheFixedPlayerIdentity)
{
    const auto listed = runClient(QStringLiteral("playerctl"), { "--list-all" });
    EXPECT_EQ(listed.exitCode, 0) << qPrintable(listed.err);
    EXPECT_TRUE(listed.out.split('\n').contains(QStringLiteral("orvanemenu"))) << qPrintable(listed.out);

    const QDBusMessage reply
        = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"), { kRoot });
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    QVariantMap root;
    reply.arguments().first().value<QDBusArgument>() >> root;
    EXPECT_EQ(root.value("Identity").toString(), "OrvaneMenu");
    EXPECT_EQ(root.value("DesktopEntry").toString(), "orvanemenu");
    EXPECT_EQ(root.value("CanQuit"), QVariant(true));
    EXPECT_EQ(root.value("CanRaise"), QVariant(false));
    EXPECT_EQ(root.value("HasTrackList"), QVariant(false));
    EXPECT_TRUE(root.value("SupportedUriSchemes").toStringList().isEmpty());
    EXPECT_TRUE(root.value("SupportedMimeTypes").toStringList().isEmpty());

    // The fixed player properties, with the D-Bus types clients parse them as.
    const auto introspection
        = runClient(QStringLiteral("gdbus"), { "introspect", "--session", "--dest", kBusName, "--object-path", kPath });
    ASSERT_EQ(introspection.exitCode, 0) << qPrintable(introspection.err);
    for (const char* line : { "readonly x Position", "readonly a{sv} Metadata", "readonly s PlaybackStatus",
             "readwrite d Volume", "readwrite d Rate", "Seek(in  x Offset)", "signal", "Seeked(x Position)",
             "SetPosition(in  o TrackId,", "OpenUri(in  s Uri)" }) {
        EXPECT_TRUE(introspection.out.contains(QString::fromLatin1(line))) << line;
    }
    for (const char* name : { "CanControl", "CanPause", "CanGoNext", "CanGoPrevious" })
        EXPECT_EQ(property(kPlayer, QString::fromLatin1(name)), QVariant(true)) << name;
    for (const char* name : { "Rate", "MinimumRate", "MaximumRate", "Volume" })
        EXPECT_EQ(property(kPlayer, QString::fromLatin1(name)), QVariant(1.0)) << name;
    // Setting the volume is accepted and changes nothing.
    const QDBusMessage set = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
        { kPlayer, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(0.25)) });
    EXPECT_EQ(set.type(), QDBusMessage::ReplyMessage) << qPrintable(set.errorMessage());
    EXPECT_EQ(property(kPlayer, QStringLiteral("Volume")), QVariant(1.0));
}

TEST_F(Mpris, BeforeAStationIsChosenItIsStoppedAndPlayFailsWithAReason)
{
    EXPECT_EQ(property(kPlayer, "PlaybackStatus").toString(), "Stopped");
    EXPECT_EQ(property(kPlayer, "CanPlay"), QVariant(false));
    EXPECT_TRUE(metadata().isEmpty());
    EXPECT_EQ(property(kPlayer, "Position").toLongLong(), 0);
    EXPECT_EQ(property(kPlayer, "CanSeek"), QVariant(false));

    const QDBusMessage reply = call(kPlayer, "Play");
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), "org.mpris.MediaPlayer2.orvanemenu.Error.NoStation");
    EXPECT_EQ(reply.errorMessage(), "No station has been chosen yet");
    EXPECT_EQ(calls, std::vector<RemoteCommand> { RemoteCommand::play });

    const auto played = runClient(QStringLiteral("playerctl"), { "-p", "orvanemenu", "play" });
    EXPECT_NE(played.exitCode, 0);
    EXPECT_EQ(property(kPlayer, "PlaybackStatus").toString(), "Stopped");
}

TEST_F(Mpris, NowPlayingBecomesMetadataAndStatusAndEveryChangeIsAnnounced)
{
    auto signals = monitor();
    service->setInfo(NowPlayingInfo { true, "Orvane Pulse", "Orvane Radio" });
    // The monitor prints a signal in pieces: wait for the last property it must carry.
    ASSERT_TRUE(signals->waitForLines("'CanPlay': <true>")) << qPrintable(signals->output());
    EXPECT_TRUE(signals->output().contains("'xesam:title': <'Orvane Pulse'>")) << qPrintable(signals->output());
    EXPECT_FALSE(signals->output().contains("PlaybackStatus"));
    EXPECT_FALSE(signals->output().contains("Position"));

    service->setState(PlaybackState::playing);
    ASSERT_TRUE(signals->waitForLines("{'PlaybackStatus': <'Playing'>}")) << qPrintable(signals->output());
    EXPECT_EQ(signals->output().count("PropertiesChanged"), 2) << qPrintable(signals->output());

    const auto title = runClient("playerctl", { "-p", "orvanemenu", "metadata", "title" });
    EXPECT_EQ(title.out.trimmed(), "Orvane Pulse");
    const auto artist = runClient("playerctl", { "-p", "orvanemenu", "metadata", "artist" });
    EXPECT_EQ(artist.out.trimmed(), "Orvane Radio");
    const auto status = runClient("playerctl", { "-p", "orvanemenu", "status" });
    EXPECT_EQ(status.out.trimmed(), "Playing");
    const QVariantMap published = metadata();
    EXPECT_EQ(
        published.value("mpris:trackid").value<QDBusObjectPath>().path(), "/org/orvanemenu/station/Orvane_20Pulse");
    EXPECT_EQ(published.value("xesam:artist").toStringList(), QStringList { "Orvane Radio" });
    EXPECT_FALSE(published.contains("mpris:length")); // a live stream has no length
    EXPECT_EQ(property(kPlayer, "CanPlay"), QVariant(true));

    service->setState(PlaybackState::paused);
    ASSERT_TRUE(signals->waitForLines("{'PlaybackStatus': <'Paused'>}")) << qPrintable(signals->output());
    EXPECT_EQ(signals->output().count("PropertiesChanged"), 3) << qPrintable(signals->output());
    EXPECT_EQ(runClient("playerctl", { "-p", "orvanemenu", "status" }).out.trimmed(), "Paused");

    // Publishing what is already shown is not a change.
    service->setState(PlaybackState::paused);
    service->setInfo(NowPlayingInfo { true, "Orvane Pulse", "Orvane Radio" });
    spinFor(500);
    EXPECT_EQ(signals->output().count("PropertiesChanged"), 3) << qPrintable(signals->output());

    service->setInfo(NowPlayingInfo { true, "Orvane Harbour", "Orvane Radio" });
    ASSERT_TRUE(signals->waitForLines("/org/orvanemenu/station/Orvane_20Harbour")) << qPrintable(signals->output());
    EXPECT_EQ(signals->output().count("PropertiesChanged"), 4) << qPrintable(signals->output());
}

TEST_F(Mpris, TextThatIsNotUtf8IsPublishedRepaired)
{
    // D-Bus strings are UTF-8 only: a stray byte or a NUL becomes U+FFFD, the rest stays.
    const std::string title("Caf\xe9 \0FM", 8);
    service->setInfo(NowPlayingInfo { true, title, "Orvane\xff" });
    const QVariantMap published = metadata();
    EXPECT_EQ(published.value("xesam:title").toString(), QString::fromUtf16(u"Caf\ufffd \ufffdFM"));
    EXPECT_EQ(published.value("xesam:artist").toStringList(), QStringList { QString::fromUtf16(u"Orvane\ufffd") });
    EXPECT_EQ(published.value("mpris:trackid").value<QDBusObjectPath>().path(),
        QString::fromStdString(stationTrackId(title)));
}

TEST_F(Mpris, EachMethodReachesItsRemoteCommand)
{
    publishStation("Orvane Pulse");
    playStatus = RemoteCommandResult::done;
    using C = RemoteCommand;
    const qlonglong second = 1'000'000;
    struct Case {
        const char* method;
        QVariantList arguments;
        std::vector<RemoteCommand> expected;
    };
    const std::vector<Case> cases = {
        { "Play", {}, { C::play } },
        { "Pause", {}, { C::pause } },
        { "PlayPause", {}, { C::togglePlayPause } },
        { "Stop", {}, { C::pause } },
        { "Next", {}, { C::nextTrack } },
        { "Previous", {}, { C::previousTrack } },
        // Whatever the offset, a seek is one skip step in its direction.
        { "Seek", { QVariant::fromValue(5 * second) }, { C::skipForward } },
        { "Seek", { QVariant::fromValue(600 * second) }, { C::skipForward } },
        { "Seek", { QVariant::fromValue(-1LL) }, { C::skipBackward } },
        { "Seek", { QVariant::fromValue(-15 * second) }, { C::skipBackward } },
        { "Seek", { QVariant::fromValue(0LL) }, {} },
        { "SetPosition",
            { QVariant::fromValue(QDBusObjectPath("/org/orvanemenu/station/Orvane_20Pulse")),
                QVariant::fromValue(0LL) },
            {} },
        { "OpenUri", { QStringLiteral("https://example.invalid/stream.m3u8") }, {} },
    };
    for (const Case& c : cases) {
        calls.clear();
        const QDBusMessage reply = call(kPlayer, QString::fromLatin1(c.method), c.arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << c.method << ": " << qPrintable(reply.errorMessage());
        EXPECT_EQ(calls, c.expected) << c.method;
    }

    // A refusal by the handler is an error reply even with a station.
    playStatus = RemoteCommandResult::failed;
    const QDBusMessage refused = call(kPlayer, "Play");
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), "org.mpris.MediaPlayer2.orvanemenu.Error.Failed");
}

TEST_F(Mpris, PlayerctlSkipsMoveThePositionAndEmitSeeked)
{
    publishStation("Orvane Pulse");
    probe.at = 120s;
    probe.range = SeekableRange { 0s, 300s };
    if (probe.onPlayersChanged)
        probe.onPlayersChanged();
    ASSERT_TRUE(spinUntil([&] { return property(kPlayer, "CanSeek") == QVariant(true); }));
    auto signals = monitor();

    struct Case {
        QStringList arguments;
        RemoteCommand expected;
        qlonglong position;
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
        const auto result = runClient("playerctl", QStringList { "-p", "orvanemenu" } + c.arguments);
        EXPECT_EQ(result.exitCode, 0) << qPrintable(c.arguments.join(' ')) << qPrintable(result.err);
        EXPECT_EQ(calls, std::vector<RemoteCommand> { c.expected }) << qPrintable(c.arguments.join(' '));
        ASSERT_TRUE(signals->waitForLines("Seeked", ++seeked)) << qPrintable(signals->output());
        EXPECT_TRUE(signals->output().contains(QStringLiteral("Seeked (int64 %1,)").arg(c.position)))
            << qPrintable(signals->output());
        EXPECT_EQ(property(kPlayer, "Position").toLongLong(), c.position);
    }
    // playerctl adds the time since it last read the position, as it does for any playing player.
    EXPECT_NEAR(runClient("playerctl", { "-p", "orvanemenu", "position" }).out.trimmed().toDouble(), 120.0, 1.0);
    // Position moves all the time while playing: it is read, never announced.
    EXPECT_FALSE(signals->output().contains("'Position'")) << qPrintable(signals->output());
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
    EXPECT_EQ(property(kPlayer, "CanSeek"), QVariant(false));
    EXPECT_FALSE(signals->output().contains("CanSeek"));

    // A window that is still filling, 20 s of it, with nobody telling the service: a skip back
    // goes as far as it holds.
    probe.range = SeekableRange { 10s, 30s };
    ASSERT_TRUE(signals->waitForLines("'CanSeek': <true>")) << qPrintable(signals->output());
    EXPECT_EQ(property(kPlayer, "CanSeek"), QVariant(true));
    calls.clear();
    const auto seek = runClient("playerctl", { "-p", "orvanemenu", "position", "15-" });
    EXPECT_EQ(seek.exitCode, 0) << qPrintable(seek.err);
    EXPECT_EQ(calls, std::vector<RemoteCommand> { RemoteCommand::skipBackward });

    // The next station's player starts again without a range.
    probe.range.reset();
    probe.onPlayersChanged();
    ASSERT_TRUE(signals->waitForLines("'CanSeek': <false>")) << qPrintable(signals->output());
}

TEST_F(Mpris, VolumeIsThePlayersOwnAndEveryChangeOfItIsAnnounced)
{
    QTemporaryDir dir;
    JsonDefaultsStore defaults((dir.path() + "/defaults.json").toStdString().c_str());
    VolumeControl volume(defaults);
    volume.setVolume(0.25);
    service->useVolume(volume);
    EXPECT_EQ(property(kPlayer, "Volume"), QVariant(0.25));
    auto signals = monitor();

    const auto set = [&](const QVariant& value) {
        return call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
            { kPlayer, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(value)) });
    };
    struct Case {
        QVariant value;
        bool accepted;
        double after;
    };
    const std::vector<Case> cases = {
        { 0.5, true, 0.5 },
        { 1.7, true, 1.0 }, // clamped, as MPRIS asks
        { -3.0, true, 0.0 },
        { std::nan(""), true, 0.0 }, // no number: ignored
        { QStringLiteral("loud"), false, 0.0 },
        { 1, false, 0.0 }, // an integer is not the double the property is
    };
    for (const Case& c : cases) {
        const QDBusMessage reply = set(c.value);
        EXPECT_EQ(reply.type() == QDBusMessage::ReplyMessage, c.accepted) << qPrintable(c.value.toString());
        EXPECT_EQ(volume.volume(), c.after) << qPrintable(c.value.toString());
        EXPECT_EQ(property(kPlayer, "Volume"), QVariant(c.after)) << qPrintable(c.value.toString());
    }
    // A change from elsewhere (a wheel over the status item) is announced the same way.
    volume.scroll(120, "vertical");
    ASSERT_TRUE(signals->waitForLines("{'Volume': <0.05")) << qPrintable(signals->output());
    EXPECT_EQ(signals->output().count("PropertiesChanged"), 4) << qPrintable(signals->output());
    for (const char* announced : { "{'Volume': <0.5>}", "{'Volume': <1.0>}", "{'Volume': <0.0>}" })
        EXPECT_TRUE(signals->output().contains(QString::fromLatin1(announced))) << announced;

    // The volume outlives the service: it tells nobody that is gone.
    service.reset();
    volume.setVolume(0.8);
    EXPECT_EQ(volume.volume(), 0.8);
}

TEST_F(Mpris, QuitEndsTheApplication)
{
    const QDBusMessage reply = call(kRoot, "Quit");
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    EXPECT_EQ(application.terminated, 1);
}

TEST(MprisName, ANameHeldByAnotherProgramIsReportedOnceAndLeftToIt)
{
    const QString address = privateSessionBus();
    QDBusConnection other = QDBusConnection::connectToBus(address, QStringLiteral("mpris-test-other"));
    ASSERT_TRUE(other.registerService(kBusName));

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
    const QStringList lines = QString::fromStdString(capture.text()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << qPrintable(lines.join('\n'));
    EXPECT_TRUE(lines.first().startsWith("orvanemenu: the bus name org.mpris.MediaPlayer2.orvanemenu is taken"))
        << qPrintable(lines.first());
    const auto owner = QDBusConnection::sessionBus().interface()->serviceOwner(kBusName);
    EXPECT_EQ(owner.value(), other.baseService());
    QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-other"));
}

TEST(MprisTrackId, EveryTitleGetsItsOwnPathOutsideTheReservedTree)
{
    EXPECT_EQ(stationTrackId("Orvane Pulse"), "/org/orvanemenu/station/Orvane_20Pulse");
    EXPECT_EQ(stationTrackId("Fjälla_FM"), "/org/orvanemenu/station/Fj_c3_a4lla_5fFM");
    EXPECT_EQ(stationTrackId(""), "/org/orvanemenu/station/_");
    // "_" is escaped too, so a title cannot forge another title's escape.
    EXPECT_NE(stationTrackId("a b"), stationTrackId("a_20b"));
    EXPECT_TRUE(QDBusObjectPath(QString::fromStdString(stationTrackId("R&B / Soul 24/7 ☂"))).path().size() > 0);
}

} // namespace
} // namespace orvane::os
