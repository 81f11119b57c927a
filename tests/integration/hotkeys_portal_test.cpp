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

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace orvane::os {
namespace {

using orvane::testing::callAndWait;
using orvane::testing::bindAltDigits;
using orvane::testing::connectToBus;
using orvane::testing::DBusReply;
using orvane::testing::kAllBound;
using orvane::testing::privateSessionBus;
using orvane::testing::RunningClient;
using orvane::testing::sourcePath;
using orvane::testing::spinFor;
using orvane::testing::spinUntil;
using orvane::testing::StderrCapture;
using orvane::testing::TestXServer;

// The portal of the test's own, running for as long as the object lives.
class FakePortal {
public:
    // Starts the portal script and blocks until it says it is ready, exits, or the wait runs out.
    // A failed start is only recorded, so a test has to assert ready() before relying on the
    // portal.
    explicit FakePortal(const std::vector<std::string>& arguments = {})
        : process_("/usr/bin/python3", command(arguments), RunningClient::Errors::passedOn)
        , control_(connectToBus(privateSessionBus()))
    {
        // The wait also ends when the process exits, so a script that fails at once does not cost
        // the whole timeout. The output is searched again afterwards because an ended wait alone
        // does not mean success.
        ready_ = spinUntil([&] {
            return process_.output().find("ready\n") != std::string::npos || !process_.running();
        }) && process_.output().find("ready\n") != std::string::npos;
    }
    // Stopped with the object, so a loop can run one portal after another with different options.
    ~FakePortal() { process_.stop(true); }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    bool ready() const { return ready_; }

    // Calls the test-only interface, which the script serves under the same bus name and object
    // path as the portal itself.
    DBusReply control(const char* method, GVariant* arguments = nullptr) const
    {
        return callAndWait(control_.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "org.orvanemenu.test.Portal", method, arguments);
    }

    // Every BindShortcuts call the portal has seen.
    nlohmann::json binds() const
    {
        const DBusReply reply = control("Bound");
        // A failed call and an unreadable answer both count as no binds, so callers can poll this
        // while the portal is still busy. The last argument of parse() makes bad JSON a discarded
        // value instead of an exception, and the is_array() test below turns that into an empty
        // array.
        if (!reply.ok())
            return nlohmann::json::array();
        const nlohmann::json bound = nlohmann::json::parse(reply.argument(0).string(), nullptr, false);
        return bound.is_array() ? bound : nlohmann::json::array();
    }

    unsigned sessionsAsked() const
    {
        const DBusReply reply = control("SessionsAsked");
        // g_variant_get_uint32 may only be given a value of type u, so any other answer counts as
        // 0 sessions.
        return reply.argument(0).is("u") ? g_variant_get_uint32(reply.argument(0).get()) : 0;
    }

    // The sessions the portal made, in order.
    std::vector<std::string> sessions() const
    {
        std::vector<std::string> paths;
        const auto list = control("Sessions").argument(0);
        for (std::size_t i = 0; i < list.size(); ++i)
            paths.push_back(list.at(i).string());
        return paths;
    }

    // Both calls drop the reply; one that fails shows up only as a press that never arrives.
    void activate(const char* id) const { control("Activate", g_variant_new("(s)", id)); }
    void activateForeign(const char* id) const { control("ActivateForeign", g_variant_new("(s)", id)); }

private:
    // Puts the script's path before its options, as python3 expects. Static because the
    // constructor calls it while process_ is still being initialised.
    static std::vector<std::string> command(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command { sourcePath("tests/integration/hotkeys/fake_portal.py") };
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }

    RunningClient process_;
    os::GObjectRef<GDBusConnection> control_;
    bool ready_ = false;
};

// Sets environment variables for one test and puts the old values back after it.
class Environment {
public:
    ~Environment()
    {
        // Undone in reverse, so that a variable set twice ends with its first value: going from x
        // to y to z saves x and then y, and putting back y and then x leaves x.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    // No value removes the variable, which is not the same as setting it to an empty string.
    void set(const char* name, const std::optional<std::string>& value)
    {
        const char* old = std::getenv(name);
        // The old value is copied before the change, since setenv and unsetenv may invalidate the
        // pointer getenv returned.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class PortalHotkeysTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without its
    // private bus.
    void SetUp() override { ASSERT_FALSE(privateSessionBus().empty()) << "no private dbus-daemon"; }

    std::array<HotkeyBindResult, 5> registerAltDigits(HotkeyService& service)
    {
        return bindAltDigits(service, presses);
    }

    // Zero-based slots in the order their actions ran. A member of the fixture, so that it
    // outlives the services made in the test bodies, whose actions hold a reference to it.
    std::vector<int> presses;
};

TEST_F(PortalHotkeysTest, BindsTheShortcutsInOneListAndDeliversTheirActivations)
{
    FakePortal portal;
    ASSERT_TRUE(portal.ready());
    const GObjectRef<GDBusConnection> bus = sessionBus();
    ASSERT_TRUE(bus);
    // Asked before the service is made, on the same connection, so a missing portal fails here and
    // not later as a bind that never comes.
    ASSERT_TRUE(PortalHotkeys::available(bus.get()));
    PortalHotkeys service(bus.get());
    EXPECT_EQ(registerAltDigits(service), kAllBound);

    ASSERT_TRUE(spinUntil([&] { return !portal.binds().empty(); }));
    spinFor(300); // a second, late bind would show up now
    const nlohmann::json binds = portal.binds();
    ASSERT_EQ(binds.size(), 1u) << "the desktop should ask the user once, for all five";
    // A missing list becomes an empty one, so the size check below fails instead of an exception
    // ending the test.
    const nlohmann::json shortcuts = binds[0].value("shortcuts", nlohmann::json::array());
    ASSERT_EQ(shortcuts.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const nlohmann::json& shortcut = shortcuts[i];
        // Ids and triggers count from 1 while slots count from 0: slot 2 is "slot-3" with the
        // trigger "ALT+3".
        EXPECT_EQ(shortcut.value("id", ""), "slot-" + std::to_string(i + 1));
        EXPECT_EQ(shortcut.value("preferred_trigger", ""), "ALT+" + std::to_string(i + 1));
        EXPECT_FALSE(shortcut.value("description", "").empty());
    }

    portal.activate("slot-3");
    ASSERT_TRUE(spinUntil([&] { return presses.size() == 1; }));
    // The id is turned back into its slot, so "slot-3" runs the action of slot 2.
    EXPECT_EQ(presses, std::vector<int> { 2 });

    // Someone else's session, or an id we never bound, is not ours to act on.
    portal.activateForeign("slot-1");
    portal.activate("slot-9");
    portal.activate("slot-5");
    // The valid activation was sent last, so its arrival shows the two before it had their chance.
    // The test is >= rather than == because a wrongly accepted one would make three, and the
    // comparison below should then show them.
    ASSERT_TRUE(spinUntil([&] { return presses.size() >= 2; }));
    spinFor(200);
    EXPECT_EQ(presses, (std::vector<int> { 2, 4 }));
}

TEST_F(PortalHotkeysTest, IsNotOfferedWithoutThePortalOrItsInterface)
{
    const GObjectRef<GDBusConnection> bus = sessionBus();
    ASSERT_TRUE(bus);
    // Has to be asked before the portal below is started, while nothing on the private bus answers
    // for it.
    EXPECT_FALSE(PortalHotkeys::available(bus.get())) << "no portal runs";
    FakePortal portal({ "--version", "0" });
    ASSERT_TRUE(portal.ready());
    // A portal is running now, so its mere presence must not be enough for a yes.
    EXPECT_FALSE(PortalHotkeys::available(bus.get())) << "the portal lacks global shortcuts";
}

TEST_F(PortalHotkeysTest, ASessionNotHadLeavesTheShortcutsQuietlyUnbound)
{
    // The user declines, or the portal fails the call outright.
    for (const char* option : { "--decline-session", "--fail-session" }) {
        FakePortal portal({ option });
        ASSERT_TRUE(portal.ready()) << option;
        PortalHotkeys service(sessionBus().get());
        // Capturing starts before the shortcuts are registered, so it covers both the request and
        // whatever the answer to it causes.
        StderrCapture capture;
        // The results are bound even though no session will be had: bind() does not wait for the
        // portal, so its result says nothing about the user's answer.
        EXPECT_EQ(registerAltDigits(service), kAllBound) << option;
        ASSERT_TRUE(spinUntil([&] { return portal.sessionsAsked() == 1; })) << option;
        // The count above only proves that the portal was asked. This leaves time for its refusal
        // to come back and for a mistaken bind or message to follow.
        spinFor(500);
        EXPECT_TRUE(portal.binds().empty()) << option;
        EXPECT_EQ(capture.text(), "") << option;
    }
}

TEST_F(PortalHotkeysTest, AServiceGoneBeforeThePortalAnswersLeavesNothingBehind)
{
    // The delayed answer leaves room to destroy the first service while its request is still
    // pending.
    FakePortal portal({ "--answer-after", "600" });
    ASSERT_TRUE(portal.ready());
    // One connection for both, as in the program, so the answer reaches the connection the first asked on.
    const GObjectRef<GDBusConnection> bus = sessionBus();
    {
        PortalHotkeys early(bus.get());
        registerAltDigits(early);
        // The request must have reached the portal before the scope ends; otherwise the first
        // service might go without having asked, and there would be no late answer to test.
        ASSERT_TRUE(spinUntil([&] { return portal.sessionsAsked() == 1; }));
    }
    // Its session's answer comes now, to nobody; a service made afterwards gets its own.
    PortalHotkeys service(bus.get());
    registerAltDigits(service);
    ASSERT_TRUE(spinUntil([&] { return !portal.binds().empty(); }));
    const std::vector<std::string> sessions = portal.sessions();
    // Both requests led to a session, but only one bind may follow. Sessions are listed in the
    // order made, so index 1 is the one the second service asked for.
    ASSERT_EQ(sessions.size(), 2u);
    const nlohmann::json binds = portal.binds();
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(binds[0].value("session", ""), sessions[1])
        << "the second service bound in the session the first asked for";
    portal.activate("slot-4");
    ASSERT_TRUE(spinUntil([&] { return !presses.empty(); }));
    // Both services recorded into the same vector, so an action left over from the first would
    // show up here as a second 3.
    spinFor(200);
    EXPECT_EQ(presses, std::vector<int> { 3 });
}

// Runs makeHotkeyService() under different environments, with and without a portal. With both an X
// display and a portal, the session decides: X11 takes the keys directly, Wayland goes through the
// portal. Xwayland is used under Wayland only when there is no portal, and with neither to be had
// the service says so once and refuses each bind.
TEST_F(PortalHotkeysTest, TheChoiceFollowsTheSession)
{
    TestXServer server;
    ASSERT_TRUE(server.running());
    const std::string display = server.display();

    // An empty optional leaves that variable unset. The field errors is the exact standard error
    // expected, so an empty string demands silence.
    struct Case {
        const char* what;
        std::optional<std::string> display, wayland, sessionType;
        bool portal;
        const char* expected;
        const char* errors;
    };
    const Case cases[] = {
        { "X11 session", display, std::nullopt, std::string("x11"), true, "x11", "" },
        { "Wayland session with the portal", std::nullopt, std::string("wayland-0"), std::string("wayland"), true,
            "portal", "" },
        { "Wayland session with Xwayland and the portal", display, std::string("wayland-0"), std::string("wayland"),
            true, "portal", "" },
        { "Wayland session with Xwayland, no portal", display, std::string("wayland-0"), std::string("wayland"), false,
            "x11", "" },
        { "no display at all", std::nullopt, std::nullopt, std::nullopt, true, "portal", "" },
        { "nothing to be had", std::nullopt, std::string("wayland-0"), std::string("wayland"), false, "none",
            "orvanemenu: global shortcuts are not available on this desktop (no GlobalShortcuts portal); bind keys "
            "to orvanemenu --slot 1 ... orvanemenu --slot 5 in the desktop or compositor instead (orvanemenu "
            "--help)\n" },
        { "an X server named but not there", std::string(":65431"), std::nullopt, std::nullopt, false, "none",
            "orvanemenu: cannot connect to the X server :65431; global shortcuts will not work (bind keys to "
            "orvanemenu --slot 1 ... orvanemenu --slot 5 in the desktop instead)\n" },
    };
    for (const Case& c : cases) {
        // Optional, so that it runs only in the cases that want it. Being declared first it is
        // destroyed last, after the service and after the environment has been put back.
        std::optional<FakePortal> portal;
        if (c.portal) {
            portal.emplace();
            ASSERT_TRUE(portal->ready()) << c.what;
        }
        // The variables have to be in place before makeHotkeyService() is called, since the choice
        // depends on them.
        Environment environment;
        environment.set("DISPLAY", c.display);
        environment.set("WAYLAND_DISPLAY", c.wayland);
        environment.set("XDG_SESSION_TYPE", c.sessionType);
        StderrCapture capture;
        const std::unique_ptr<HotkeyService> service = makeHotkeyService();
        // The backend is known by its dynamic type. A null service fails all three casts as well,
        // and so gives "?" and a failed comparison instead of a crash.
        const char* chosen = dynamic_cast<X11Hotkeys*>(service.get()) ? "x11"
            : dynamic_cast<PortalHotkeys*>(service.get())             ? "portal"
            : dynamic_cast<UnavailableHotkeys*>(service.get())        ? "none"
                                                                      : "?";
        EXPECT_STREQ(chosen, c.expected) << c.what;
        EXPECT_EQ(capture.text(), c.errors) << c.what;
        // Made a string so that the text is compared and not the pointers.
        if (std::string(chosen) == "none") {
            EXPECT_EQ(service->bind(0, { 1, kHotkeyAlt }, [] {}), HotkeyBindResult::unavailable);
            EXPECT_EQ(capture.text(), c.errors) << c.what << ": a registration that cannot be made is quiet";
        }
    }
}

} // namespace
} // namespace orvane::os
