// The X11 hot-key service against a real X server: keys pressed with the real xdotool run the
// action of the slot they were bound for, and only those keys do.
#include "support/StderrCapture.h"
#include "hotkeys/RecordPress.h"
#include "hotkeys/TestXServer.h"
#include "support/TestSupport.h"

#include "hotkeys/HotkeyBackend.h"
#include "hotkeys/ShortcutKeys.h"
#include "hotkeys/X11Hotkeys.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace orvane::os {
namespace {

using orvane::testing::bindAltDigits;
using orvane::testing::kAllBound;
using orvane::testing::OtherClient;
using orvane::testing::spinFor;
using orvane::testing::spinUntil;
using orvane::testing::StderrCapture;
using orvane::testing::TestXServer;

// Gives each test an X server of its own, so locks, grabs and layout changes cannot leak into the
// next. Services are locals of the test bodies and so go before the server and before the vector
// their actions write to.
class X11HotkeysTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.running()) << "Xvfb did not start"; }

    std::unique_ptr<X11Hotkeys> connect()
    {
        std::string error;
        auto service = X11Hotkeys::connect(server.display().c_str(), error);
        // Not an ASSERT, which cannot be used in a function that returns a value. The service may
        // therefore come back null, and each test asserts it before use.
        EXPECT_TRUE(service) << error;
        return service;
    }

    // Binds Alt+1 … Alt+5 as the hot-key logic does; the results, by slot.
    void registerAltDigits(HotkeyService& service) { results = bindAltDigits(service, presses); }

    // Presses `shortcuts`, then Alt+2 as a fence: once its press has arrived, every earlier one
    // that was going to arrive has. Returns the slots that arrived before the fence.
    std::vector<int> slotsFromPresses(std::vector<std::string> shortcuts)
    {
        // A fence left from an earlier call would satisfy the wait below at once.
        presses.clear();
        shortcuts.push_back("alt+2");
        EXPECT_TRUE(server.press(shortcuts));
        // Slot 1 is Alt+2, the fence. Callers must not pass alt+2 themselves, or the wait could
        // end at theirs.
        EXPECT_TRUE(spinUntil([&] { return !presses.empty() && presses.back() == 1; }));
        std::vector<int> slots = presses;
        // Takes the fence off again: alt+3 records 2 and then 1, and 2 is returned. The check
        // covers a fence that never came, when there may be nothing to remove.
        if (!slots.empty())
            slots.pop_back();
        return slots;
    }

    TestXServer server;
    std::vector<int> presses;
    std::array<HotkeyBindResult, 5> results {};
};

TEST_F(X11HotkeysTest, EachAltDigitRunsTheActionOfItsSlot)
{
    auto service = connect();
    ASSERT_TRUE(service);
    registerAltDigits(*service);
    EXPECT_EQ(results, kAllBound);

    // Alt+1 is pressed again at the end to show that a binding outlasts its first press.
    ASSERT_TRUE(server.press({ "alt+1", "alt+2", "alt+3", "alt+4", "alt+5", "alt+1" }));
    ASSERT_TRUE(spinUntil([&] { return presses.size() >= 6; }));
    EXPECT_EQ(presses, (std::vector<int> { 0, 1, 2, 3, 4, 0 }));
}

TEST_F(X11HotkeysTest, CombinationsNotRegisteredDoNothing)
{
    auto service = connect();
    ASSERT_TRUE(service);
    registerAltDigits(*service);
    // These are an unbound digit, the right digit with the wrong modifier, Alt with one modifier
    // too many, and the bare digit. An empty result means something only because the fence still
    // arrives.
    EXPECT_EQ(
        slotsFromPresses({ "alt+6", "ctrl+1", "super+1", "alt+shift+1", "ctrl+alt+1", "1" }), std::vector<int> {});
}

// X matches a grab against the exact modifier state, and locks are part of it: with Num Lock on,
// Alt+3 arrives as Mod1 and Mod2 together. The steps go through Num Lock alone, both locks, and
// Caps Lock alone.
TEST_F(X11HotkeysTest, CapsLockAndNumLockDoNotStopTheShortcuts)
{
    auto service = connect();
    ASSERT_TRUE(service);
    registerAltDigits(*service);
    OtherClient observer(server.display());
    ASSERT_TRUE(observer.connected());

    // The state is read back over a second connection before going on, so the next shortcut is
    // certain to be pressed with the lock on.
    ASSERT_TRUE(server.press({ "Num_Lock" }));
    ASSERT_TRUE(spinUntil([&] { return (observer.modifierState() & XCB_MOD_MASK_2) != 0; }))
        << "Num Lock did not lock Mod2; the rest would prove nothing";
    EXPECT_EQ(slotsFromPresses({ "alt+3" }), std::vector<int> { 2 });

    ASSERT_TRUE(server.press({ "Caps_Lock" }));
    ASSERT_TRUE(spinUntil([&] { return (observer.modifierState() & XCB_MOD_MASK_LOCK) != 0; }));
    EXPECT_EQ(slotsFromPresses({ "alt+4" }), std::vector<int> { 3 });

    ASSERT_TRUE(server.press({ "Num_Lock" }));
    ASSERT_TRUE(spinUntil([&] { return (observer.modifierState() & XCB_MOD_MASK_2) == 0; }));
    // Caps Lock is still on here. Ctrl+1 is added to show that allowing for locks does not loosen
    // the match on the other modifiers.
    EXPECT_EQ(slotsFromPresses({ "alt+5", "ctrl+1" }), std::vector<int> { 4 });
}

TEST_F(X11HotkeysTest, AKeyHeldByAnotherProgramFailsThatSlotOnly)
{
    OtherClient other(server.display());
    ASSERT_TRUE(other.connected());
    // Must come before the service registers: the server gives a key combination to the first
    // client that asks.
    ASSERT_TRUE(other.grab(XK_3, XCB_MOD_MASK_1));
    const xcb_keycode_t three = other.keycode(XK_3);

    auto service = connect();
    ASSERT_TRUE(service);
    std::string errors;
    {
        StderrCapture capture;
        registerAltDigits(*service);
        // Copied out while the capture is still alive, and the scope ends right after, so only the
        // messages of the registration are compared.
        errors = capture.text();
    }

    using R = HotkeyBindResult;
    EXPECT_EQ(results, (std::array<R, 5> { R::bound, R::bound, R::taken, R::bound, R::bound }));
    EXPECT_EQ(errors,
        "orvanemenu: Alt+3 is already taken by another program; that shortcut will not work (a key bound to "
        "'orvanemenu --slot 3' in the desktop does the same)\n");

    // Empties the other program's queue, so that the count below covers only the presses made from
    // here on.
    other.drain();
    EXPECT_EQ(slotsFromPresses({ "alt+1", "alt+3", "alt+4", "alt+5" }), (std::vector<int> { 0, 3, 4 }));
    // pressesReceived() empties the queue each time, so each poll counts only what came since the
    // one before.
    EXPECT_TRUE(spinUntil([&] { return other.pressesReceived(three) == 1; })) << "Alt+3 belongs to the other program";

    // The lock variants that could be had were let go again rather than kept as stray grabs that
    // would swallow Alt+3 with Caps Lock on.
    EXPECT_TRUE(other.grab(XK_3, XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK));
}

TEST_F(X11HotkeysTest, AHeldShortcutActsOnce)
{
    auto service = connect();
    ASSERT_TRUE(service);
    registerAltDigits(*service);
    // Held long enough for the server's key repeat (it starts after about 0.6 s) to send dozens.
    ASSERT_TRUE(server.xdotool({ "keydown", "alt+1", "sleep", "1.5", "keyup", "alt+1", "key", "alt+2" }));
    // Alt+2 is pressed after the release, so by the time slot 1 is last, any repeats of Alt+1 are
    // already in the list.
    ASSERT_TRUE(spinUntil([&] { return !presses.empty() && presses.back() == 1; }));
    EXPECT_EQ(presses, (std::vector<int> { 0, 1 }));
}

TEST_F(X11HotkeysTest, ALayoutChangeMovesTheGrabsWithTheDigits)
{
    auto service = connect();
    ASSERT_TRUE(service);
    registerAltDigits(*service);
    OtherClient other(server.display());
    ASSERT_TRUE(other.connected());
    // The digit 1 now sits on the key that typed 6, and the reverse. A grab left on the old key
    // would answer to Alt+6, so the swap has to follow the registration.
    ASSERT_TRUE(other.swapKeys(XK_1, XK_6));

    // The new mapping reaches the service through its event loop; press until it has acted on it.
    presses.clear();
    // A press made before the service has moved its grabs is lost, so each round presses again.
    // The inner wait stops the rounds at the first arrival, which is why exactly one press is
    // expected below.
    const bool arrived = spinUntil([&] {
        server.press({ "alt+1" });
        return spinUntil([&] { return !presses.empty(); }, 1'000);
    });
    ASSERT_TRUE(arrived) << "Alt+1 on its new key never arrived";
    EXPECT_EQ(presses, std::vector<int> { 0 });
    EXPECT_EQ(slotsFromPresses({ "alt+6" }), std::vector<int> {}) << "the old key still acts as Alt+1";
}

TEST_F(X11HotkeysTest, BindingsThatCannotBeMadeFail)
{
    auto service = connect();
    ASSERT_TRUE(service);
    using R = HotkeyBindResult;
    struct Case {
        const char* what;
        int slot;
        HotkeyShortcut shortcut;
        R result;
    };
    // The rows build on each other, all bound to one service. Slot 7 gets Alt+1, so slot 8 cannot
    // have it, and slot 7 cannot take Alt+2 as well although that key is free. Slot 8 failed only
    // for that shortcut and can still be bound in the last row.
    const Case cases[] = {
        { "a key outside the digits", 7, { 10, kHotkeyAlt }, R::unknownKey },
        { "a modifier no desktop names", 7, { 1, kHotkeyAlt | (1u << 4) }, R::unknownKey },
        { "Alt+1", 7, { 1, kHotkeyAlt }, R::bound },
        { "Alt+1 again", 8, { 1, kHotkeyAlt }, R::taken },
        { "the same slot again", 7, { 2, kHotkeyAlt }, R::taken },
        { "Ctrl+Shift+Super+1", 8, { 1, kHotkeyControl | kHotkeyShift | kHotkeySuper }, R::bound },
    };
    // The action keeps its own copy of the slot, because it runs on a key press after the loop is
    // over.
    for (const Case& c : cases)
        EXPECT_EQ(service->bind(c.slot, c.shortcut, [this, slot = c.slot] { presses.push_back(slot); }), c.result)
            << c.what;
    presses.clear();
    ASSERT_TRUE(server.press({ "ctrl+shift+super+1" }));
    EXPECT_TRUE(spinUntil([&] { return presses == std::vector<int> { 8 }; }));
}

TEST_F(X11HotkeysTest, LosingTheServerIsReportedOnce)
{
    auto service = connect();
    ASSERT_TRUE(service);
    registerAltDigits(*service);
    // Started once registration is done, so the line about the lost server is all the text it
    // should hold.
    StderrCapture capture;
    const std::string line = "orvanemenu: lost the connection to the X server; global shortcuts stop working (keys "
                             "bound to orvanemenu --slot 1 ... orvanemenu --slot 5 in the desktop still work)\n";
    server.stop();
    EXPECT_TRUE(spinUntil([&] { return capture.text() == line; }));
    // A closed socket stays readable; had it stayed watched, the loop would spin and say it again.
    spinFor(500);
    EXPECT_EQ(capture.text(), line);
    // Neither slot 5 nor Alt+6 was in use, so the lost connection is the only reason left for the
    // refusal.
    EXPECT_EQ(service->bind(5, { 6, kHotkeyAlt }, [] {}), HotkeyBindResult::unavailable);
}

TEST(ShortcutKeys, TranslatesTheDigitsAndTheModifiers)
{
    struct Case {
        HotkeyShortcut shortcut;
        uint32_t keysym;
        const char* display;
        const char* portal;
    };
    // The last row gives the modifiers out of order to show that names are written in a fixed one:
    // Ctrl, Alt, Shift, Super. The portal's trigger calls Super LOGO.
    const Case cases[] = {
        { { 1, kHotkeyAlt }, XK_1, "Alt+1", "ALT+1" },
        { { 4, kHotkeyAlt }, XK_4, "Alt+4", "ALT+4" },
        { { 5, kHotkeyAlt }, XK_5, "Alt+5", "ALT+5" },
        { { 6, kHotkeyAlt }, XK_6, "Alt+6", "ALT+6" },
        { { 0, 0 }, XK_0, "0", "0" },
        { { 2, kHotkeyControl }, XK_2, "Ctrl+2", "CTRL+2" },
        { { 3, kHotkeySuper | kHotkeyShift | kHotkeyAlt | kHotkeyControl }, XK_3, "Ctrl+Alt+Shift+Super+3",
            "CTRL+ALT+SHIFT+LOGO+3" },
    };
    for (const Case& c : cases) {
        const std::optional<Shortcut> shortcut = translateShortcut(c.shortcut);
        ASSERT_TRUE(shortcut) << c.display;
        EXPECT_EQ(shortcut->keysym, c.keysym) << c.display;
        EXPECT_EQ(displayName(*shortcut), c.display);
        EXPECT_EQ(portalTrigger(*shortcut), c.portal);
    }
    // The values just outside 0 to 9 on either side, which must give no shortcut at all.
    EXPECT_FALSE(translateShortcut({ -1, kHotkeyAlt }));
    EXPECT_FALSE(translateShortcut({ 10, kHotkeyAlt }));
    EXPECT_FALSE(translateShortcut({ 1, kHotkeyAlt | (1u << 4) })) << "a modifier bit no desktop names";
    // The command line counts slots from 1, so slot 2 is --slot 3.
    EXPECT_EQ(slotCommand(2), "orvanemenu --slot 3");
}

TEST(HotkeyBindings, APressRunsItsSlotsActionAndAFailedBindingLeavesNone)
{
    // The backend with nothing behind it is enough for the bookkeeping of bindings.
    class Loopback final : public HotkeyBackend {
    public:
        using HotkeyBackend::deliver;
        // What the backend will answer to the next activation, so the test can make one fail at
        // will.
        HotkeyBindResult next = HotkeyBindResult::bound;

    protected:
        HotkeyBindResult activate(const Binding&) override { return next; }
    } service;
    using R = HotkeyBindResult;
    std::vector<int> presses;
    // Makes the action for a slot: it holds its own copy of the number and a reference to the
    // shared list.
    auto record = [&presses](int slot) { return [&presses, slot] { presses.push_back(slot); }; };
    EXPECT_EQ(service.bind(0, { 1, kHotkeyAlt }, record(0)), R::bound);
    service.next = R::refused;
    EXPECT_EQ(service.bind(1, { 2, kHotkeyAlt }, record(1)), R::refused);
    service.next = R::bound;
    // The backend would agree to this one, so the answer comes from the record of bindings:
    // neither a shortcut nor a slot can be used twice.
    EXPECT_EQ(service.bind(2, { 1, kHotkeyAlt }, record(2)), R::taken) << "the shortcut of slot 0";
    EXPECT_EQ(service.bind(0, { 3, kHotkeyAlt }, record(0)), R::taken) << "slot 0 is bound";

    // Slot 1 was refused, slot 2 was turned down as taken and slot 7 was never bound, so of these
    // four deliveries only the one for slot 0 runs an action.
    service.deliver(1);
    service.deliver(2);
    service.deliver(0);
    service.deliver(7);
    EXPECT_EQ(presses, std::vector<int> { 0 });
    // A binding refused once can be made later.
    EXPECT_EQ(service.bind(1, { 2, kHotkeyAlt }, record(1)), R::bound);
    service.deliver(1);
    EXPECT_EQ(presses, (std::vector<int> { 0, 1 }));
}

} // namespace
} // namespace orvane::os
