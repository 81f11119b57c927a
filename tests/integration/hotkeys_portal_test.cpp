// The desktop-portal hot-key service against a portal of the test's own on a private session
// bus, and the choice between the ways of having global shortcuts.
#include "support/StderrCapture.h"
#include "hotkeys/RecordPress.h"
#include "hotkeys/TestXServer.h"
#include "support/TestSupport.h"

#include "core/SessionBus.h"
#include "hotkeys/HotkeyBackend.h"
#include "hotkeys/MakeHotkeyService.h"
#include "hotkeys/PortalHotkeys.h"
#include "hotkeys/X11Hotkeys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace orvane::os {
namespace {

using orvane::testing::callAndWait;
using orvane::testing::bindAltDigits;
using orvane::testing::kAllBound;
using orvane::testing::privateSessionBus;
using orvane::testing::spinFor;
using orvane::testing::spinUntil;
using orvane::testing::StderrCapture;
using orvane::testing::TestXServer;

// The portal of the test's own, running for as long as the object lives.
class FakePortal {
public:
    explicit FakePortal(const QStringList& arguments = {})
    {
        // ctest names the source folder; __FILE__ is relative when the compiler cache rewrites it.
        const QString script = qEnvironmentVariable("ORVANE_SOURCE_DIR",
                                   QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../.."))
            + QStringLiteral("/tests/integration/hotkeys/fake_portal.py");
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"), QStringList { script } + arguments);
        ready_ = spinUntil([&] {
            output_ += process_.readAllStandardOutput();
            return output_.contains("ready\n") || process_.state() == QProcess::NotRunning;
        }) && output_.contains("ready\n");
    }
    ~FakePortal()
    {
        process_.terminate();
        if (!process_.waitForFinished(10'000)) {
            process_.kill();
            process_.waitForFinished(5'000);
        }
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    bool ready() const { return ready_; }

    QDBusMessage control(const QString& method, const QVariantList& arguments = {}) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.orvanemenu.test.Portal"), method);
        call.setArguments(arguments);
        return callAndWait(QDBusConnection::sessionBus(), call);
    }

    // Every BindShortcuts call the portal has seen.
    QJsonArray binds() const
    {
        const QDBusMessage reply = control(QStringLiteral("Bound"));
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        return QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).array();
    }

    uint sessionsAsked() const { return control(QStringLiteral("SessionsAsked")).arguments().value(0).toUInt(); }

    // The sessions the portal made, in order.
    QStringList sessions() const
    {
        QStringList paths;
        const QDBusMessage reply = control(QStringLiteral("Sessions"));
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QDBusObjectPath path;
            list >> path;
            paths.append(path.path());
        }
        list.endArray();
        return paths;
    }

    void activate(const QString& id) const { control(QStringLiteral("Activate"), { id }); }
    void activateForeign(const QString& id) const { control(QStringLiteral("ActivateForeign"), { id }); }

private:
    QProcess process_;
    QByteArray output_;
    bool ready_ = false;
};

// Sets environment variables for one test and puts the old values back after it.
class Environment {
public:
    ~Environment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
    void set(const char* name, std::optional<QByteArray> value)
    {
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

private:
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

class PortalHotkeysTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(privateSessionBus().isEmpty()) << "no private dbus-daemon"; }

    std::array<HotkeyBindResult, 5> registerAltDigits(HotkeyService& service)
    {
        return bindAltDigits(service, presses);
    }

    std::vector<int> presses;
};

TEST_F(PortalHotkeysTest, BindsTheShortcutsInOneListAndDeliversTheirActivations)
{
    FakePortal portal;
    ASSERT_TRUE(portal.ready());
    const GObjectRef<GDBusConnection> bus = sessionBus();
    ASSERT_TRUE(bus);
    ASSERT_TRUE(PortalHotkeys::available(bus.get()));
    PortalHotkeys service(bus.get());
    EXPECT_EQ(registerAltDigits(service), kAllBound);

    ASSERT_TRUE(spinUntil([&] { return !portal.binds().isEmpty(); }));
    spinFor(300); // a second, late bind would show up now
    const QJsonArray binds = portal.binds();
    ASSERT_EQ(binds.size(), 1) << "the desktop should ask the user once, for all five";
    const QJsonArray shortcuts = binds[0].toObject()[QStringLiteral("shortcuts")].toArray();
    ASSERT_EQ(shortcuts.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const QJsonObject shortcut = shortcuts[i].toObject();
        EXPECT_EQ(shortcut[QStringLiteral("id")].toString(), QStringLiteral("slot-%1").arg(i + 1));
        EXPECT_EQ(shortcut[QStringLiteral("preferred_trigger")].toString(), QStringLiteral("ALT+%1").arg(i + 1));
        EXPECT_FALSE(shortcut[QStringLiteral("description")].toString().isEmpty());
    }

    portal.activate(QStringLiteral("slot-3"));
    ASSERT_TRUE(spinUntil([&] { return presses.size() == 1; }));
    EXPECT_EQ(presses, std::vector<int> { 2 });

    // Someone else's session, or an id we never bound, is not ours to act on.
    portal.activateForeign(QStringLiteral("slot-1"));
    portal.activate(QStringLiteral("slot-9"));
    portal.activate(QStringLiteral("slot-5"));
    ASSERT_TRUE(spinUntil([&] { return presses.size() >= 2; }));
    spinFor(200);
    EXPECT_EQ(presses, (std::vector<int> { 2, 4 }));
}

TEST_F(PortalHotkeysTest, IsNotOfferedWithoutThePortalOrItsInterface)
{
    const GObjectRef<GDBusConnection> bus = sessionBus();
    ASSERT_TRUE(bus);
    EXPECT_FALSE(PortalHotkeys::available(bus.get())) << "no portal runs";
    FakePortal portal({ QStringLiteral("--version"), QStringLiteral("0") });
    ASSERT_TRUE(portal.ready());
    EXPECT_FALSE(PortalHotkeys::available(bus.get())) << "the portal lacks global shortcuts";
}

TEST_F(PortalHotkeysTest, ASessionNotHadLeavesTheShortcutsQuietlyUnbound)
{
    // The user declines, or the portal fails the call outright.
    for (const char* option : { "--decline-session", "--fail-session" }) {
        FakePortal portal({ QString::fromLatin1(option) });
        ASSERT_TRUE(portal.ready()) << option;
        PortalHotkeys service(sessionBus().get());
        StderrCapture capture;
        EXPECT_EQ(registerAltDigits(service), kAllBound) << option;
        ASSERT_TRUE(spinUntil([&] { return portal.sessionsAsked() == 1; })) << option;
        spinFor(500);
        EXPECT_TRUE(portal.binds().isEmpty()) << option;
        EXPECT_EQ(capture.text(), "") << option;
    }
}

TEST_F(PortalHotkeysTest, AServiceGoneBeforeThePortalAnswersLeavesNothingBehind)
{
    FakePortal portal({ QStringLiteral("--answer-after"), QStringLiteral("600") });
    ASSERT_TRUE(portal.ready());
    // One connection for both, as in the program, so the answer reaches the connection the first asked on.
    const GObjectRef<GDBusConnection> bus = sessionBus();
    {
        PortalHotkeys early(bus.get());
        registerAltDigits(early);
        ASSERT_TRUE(spinUntil([&] { return portal.sessionsAsked() == 1; }));
    }
    // Its session's answer comes now, to nobody; a service made afterwards gets its own.
    PortalHotkeys service(bus.get());
    registerAltDigits(service);
    ASSERT_TRUE(spinUntil([&] { return !portal.binds().isEmpty(); }));
    const QStringList sessions = portal.sessions();
    ASSERT_EQ(sessions.size(), 2);
    const QJsonArray binds = portal.binds();
    ASSERT_EQ(binds.size(), 1);
    EXPECT_EQ(binds[0].toObject()[QStringLiteral("session")].toString().toStdString(), sessions[1].toStdString())
        << "the second service bound in the session the first asked for";
    portal.activate(QStringLiteral("slot-4"));
    ASSERT_TRUE(spinUntil([&] { return !presses.empty(); }));
    spinFor(200);
    EXPECT_EQ(presses, std::vector<int> { 3 });
}

TEST_F(PortalHotkeysTest, TheChoiceFollowsTheSession)
{
    TestXServer server;
    ASSERT_TRUE(server.running());
    const QByteArray display = server.display().toLatin1();

    struct Case {
        const char* what;
        std::optional<QByteArray> display, wayland, sessionType;
        bool portal;
        const char* expected;
        const char* errors;
    };
    const Case cases[] = {
        { "X11 session", display, std::nullopt, QByteArray("x11"), true, "x11", "" },
        { "Wayland session with the portal", std::nullopt, QByteArray("wayland-0"), QByteArray("wayland"), true,
            "portal", "" },
        { "Wayland session with Xwayland and the portal", display, QByteArray("wayland-0"), QByteArray("wayland"), true,
            "portal", "" },
        { "Wayland session with Xwayland, no portal", display, QByteArray("wayland-0"), QByteArray("wayland"), false,
            "x11", "" },
        { "no display at all", std::nullopt, std::nullopt, std::nullopt, true, "portal", "" },
        { "nothing to be had", std::nullopt, QByteArray("wayland-0"), QByteArray("wayland"), false, "none",
            "orvanemenu: global shortcuts are not available on this desktop (no GlobalShortcuts portal); bind keys "
            "to orvanemenu --slot 1 ... orvanemenu --slot 5 in the desktop or compositor instead (orvanemenu "
            "--help)\n" },
        { "an X server named but not there", QByteArray(":65431"), std::nullopt, std::nullopt, false, "none",
            "orvanemenu: cannot connect to the X server :65431; global shortcuts will not work (bind keys to "
            "orvanemenu --slot 1 ... orvanemenu --slot 5 in the desktop instead)\n" },
    };
    for (const Case& c : cases) {
        std::optional<FakePortal> portal;
        if (c.portal) {
            portal.emplace();
            ASSERT_TRUE(portal->ready()) << c.what;
        }
        Environment environment;
        environment.set("DISPLAY", c.display);
        environment.set("WAYLAND_DISPLAY", c.wayland);
        environment.set("XDG_SESSION_TYPE", c.sessionType);
        StderrCapture capture;
        const std::unique_ptr<HotkeyService> service = makeHotkeyService();
        const char* chosen = dynamic_cast<X11Hotkeys*>(service.get()) ? "x11"
            : dynamic_cast<PortalHotkeys*>(service.get())             ? "portal"
            : dynamic_cast<UnavailableHotkeys*>(service.get())        ? "none"
                                                                      : "?";
        EXPECT_STREQ(chosen, c.expected) << c.what;
        EXPECT_EQ(capture.text(), c.errors) << c.what;
        if (std::string(chosen) == "none") {
            EXPECT_EQ(service->bind(0, { 1, kHotkeyAlt }, [] {}), HotkeyBindResult::unavailable);
            EXPECT_EQ(capture.text(), c.errors) << c.what << ": a registration that cannot be made is quiet";
        }
    }
}

} // namespace
} // namespace orvane::os
