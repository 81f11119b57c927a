// The X11 hot-key service against a real X server: keys pressed with the real xdotool reach the
// installed handler with the identity they were registered with, and only those keys do.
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

using orvane::testing::idsOf;
using orvane::testing::kSignature;
using orvane::testing::OtherClient;
using orvane::testing::recordPress;
using orvane::testing::spinFor;
using orvane::testing::spinUntil;
using orvane::testing::StderrCapture;
using orvane::testing::TestXServer;

class X11HotkeysTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.running()) << "Xvfb did not start"; }

    std::unique_ptr<X11Hotkeys> connect()
    {
        std::string error;
        auto service = X11Hotkeys::connect(server.display().c_str(), error);
        EXPECT_TRUE(service) << error;
        if (service) {
            const EventTypeSpec pressed { kEventClassKeyboard, kEventHotKeyPressed };
            EXPECT_EQ(
                service->installEventHandler(service->applicationEventTarget(), &recordPress, 1, &pressed, &presses),
                noErr);
        }
        return service;
    }

    // Registers Alt+1 … Alt+5 as the hot-key logic does; the statuses and references, by slot.
    void registerAltDigits(HotkeyService& service)
    {
        for (uint32_t slot = 0; slot < 5; ++slot) {
            refs[slot] = reinterpret_cast<EventHotKeyRef>(this); // must be overwritten either way
            statuses[slot] = service.registerEventHotKey(keyCodeForDigit(int(slot) + 1), optionKey,
                EventHotKeyID { kSignature, slot }, service.applicationEventTarget(), 0, &refs[slot]);
        }
    }

    // Presses `shortcuts`, then Alt+2 as a fence: once its press has arrived, every earlier one
    // that was going to arrive has. Returns the ids that arrived before the fence.
    std::vector<uint32_t> idsFromPresses(std::vector<std::string> shortcuts)
    {
        presses.clear();
        shortcuts.push_back("alt+2");
        EXPECT_TRUE(server.press(shortcuts));
        EXPECT_TRUE(spinUntil([&] { return !presses.empty() && presses.back().id == 1; }));
        std::vector<uint32_t> ids = idsOf(presses);
        if (!ids.empty())
            ids.pop_back();
        return ids;
    }

    TestXServer server;
    std::vector<EventHotKeyID> presses;
    std::array<OSStatus, 5> statuses {};
    std::array<EventHotKeyRef, 5> refs {};
};

TEST_F(X11HotkeysTest, EachAltDigitReachesTheHandlerWithItsIdentity)
{
    auto service = connect();
    ASSERT_TRUE(service);
    registerAltDigits(*service);
    for (uint32_t slot = 0; slot < 5; ++slot) {
        EXPECT_EQ(statuses[slot], noErr) << "slot " << slot;
        EXPECT_NE(refs[slot], nullptr) << "slot " << slot;
    }

    ASSERT_TRUE(server.press({ "alt+1", "alt+2", "alt+3", "alt+4", "alt+5", "alt+1" }));
    ASSERT_TRUE(spinUntil([&] { return presses.size() >= 6; }));
    EXPECT_EQ(idsOf(presses), (std::vector<uint32_t> { 0, 1, 2, 3, 4, 0 }));
    for (const EventHotKeyID& press : presses)
        EXPECT_EQ(press.signature, kSignature);
}

TEST_F(X11HotkeysTest, CombinationsNotRegisteredDoNothing)
{
    auto service = connect();
    ASSERT_TRUE(service);
    registerAltDigits(*service);
    EXPECT_EQ(
        idsFromPresses({ "alt+6", "ctrl+1", "super+1", "alt+shift+1", "ctrl+alt+1", "1" }), std::vector<uint32_t> {});
}

TEST_F(X11HotkeysTest, CapsLockAndNumLockDoNotStopTheShortcuts)
{
    auto service = connect();
    ASSERT_TRUE(service);
    registerAltDigits(*service);
    OtherClient observer(server.display());
    ASSERT_TRUE(observer.connected());

    ASSERT_TRUE(server.press({ "Num_Lock" }));
    ASSERT_TRUE(spinUntil([&] { return (observer.modifierState() & XCB_MOD_MASK_2) != 0; }))
        << "Num Lock did not lock Mod2; the rest would prove nothing";
    EXPECT_EQ(idsFromPresses({ "alt+3" }), std::vector<uint32_t> { 2 });

    ASSERT_TRUE(server.press({ "Caps_Lock" }));
    ASSERT_TRUE(spinUntil([&] { return (observer.modifierState() & XCB_MOD_MASK_LOCK) != 0; }));
    EXPECT_EQ(idsFromPresses({ "alt+4" }), std::vector<uint32_t> { 3 });

    ASSERT_TRUE(server.press({ "Num_Lock" }));
    ASSERT_TRUE(spinUntil([&] { return (observer.modifierState() & XCB_MOD_MASK_2) == 0; }));
    EXPECT_EQ(idsFromPresses({ "alt+5", "ctrl+1" }), std::vector<uint32_t> { 4 });
}

TEST_F(X11HotkeysTest, AKeyHeldByAnotherProgramFailsThatSlotOnly)
{
    OtherClient other(server.display());
    ASSERT_TRUE(other.connected());
    ASSERT_TRUE(other.grab(XK_3, XCB_MOD_MASK_1));
    const xcb_keycode_t three = other.keycode(XK_3);

    auto service = connect();
    ASSERT_TRUE(service);
    std::string errors;
    {
        StderrCapture capture;
        registerAltDigits(*service);
        errors = capture.text();
    }

    EXPECT_EQ(statuses, (std::array<OSStatus, 5> { noErr, noErr, eventHotKeyExistsErr, noErr, noErr }));
    EXPECT_EQ(refs[2], nullptr);
    EXPECT_EQ(errors,
        "orvanemenu: Alt+3 is already taken by another program; that shortcut will not work (a key bound to "
        "'orvanemenu --slot 3' in the desktop does the same)\n");

    other.drain();
    EXPECT_EQ(idsFromPresses({ "alt+1", "alt+3", "alt+4", "alt+5" }), (std::vector<uint32_t> { 0, 3, 4 }));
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
    ASSERT_TRUE(spinUntil([&] { return !presses.empty() && presses.back().id == 1; }));
    EXPECT_EQ(idsOf(presses), (std::vector<uint32_t> { 0, 1 }));
}

TEST_F(X11HotkeysTest, ALayoutChangeMovesTheGrabsWithTheDigits)
{
    auto service = connect();
    ASSERT_TRUE(service);
    registerAltDigits(*service);
    OtherClient other(server.display());
    ASSERT_TRUE(other.connected());
    ASSERT_TRUE(other.swapKeys(XK_1, XK_6));

    // The new mapping reaches the service through its event loop; press until it has acted on it.
    presses.clear();
    const bool arrived = spinUntil([&] {
        server.press({ "alt+1" });
        return spinUntil([&] { return !presses.empty(); }, 1'000);
    });
    ASSERT_TRUE(arrived) << "Alt+1 on its new key never arrived";
    EXPECT_EQ(idsOf(presses), std::vector<uint32_t> { 0 });
    EXPECT_EQ(idsFromPresses({ "alt+6" }), std::vector<uint32_t> {}) << "the old key still acts as Alt+1";
}

TEST_F(X11HotkeysTest, RegistrationsThatCannotBeMadeFailAndLeaveNoReference)
{
    auto service = connect();
    ASSERT_TRUE(service);
    const EventTargetRef target = service->applicationEventTarget();
    EXPECT_EQ(target, service->applicationEventTarget());

    struct Case {
        const char* what;
        uint32_t keyCode;
        uint32_t modifiers;
        EventTargetRef target;
        OSStatus status;
    };
    const Case cases[] = {
        { "key outside the digit row (Return)", 36, optionKey, target, eventHotKeyInvalidErr },
        { "Caps Lock as a modifier", keyCodeForDigit(1), optionKey | alphaLock, target, eventHotKeyInvalidErr },
        { "right-hand Shift", keyCodeForDigit(1), rightShiftKey, target, eventHotKeyInvalidErr },
        { "another target", keyCodeForDigit(1), optionKey, reinterpret_cast<EventTargetRef>(&presses), paramErr },
        { "Alt+1", keyCodeForDigit(1), optionKey, target, noErr },
        { "Alt+1 again", keyCodeForDigit(1), optionKey, target, eventHotKeyExistsErr },
        { "Ctrl+Shift+Super+1", keyCodeForDigit(1), controlKey | shiftKey | cmdKey, target, noErr },
    };
    for (const Case& c : cases) {
        EventHotKeyRef ref = reinterpret_cast<EventHotKeyRef>(this);
        EXPECT_EQ(
            service->registerEventHotKey(c.keyCode, c.modifiers, EventHotKeyID { kSignature, 7 }, c.target, 0, &ref),
            c.status)
            << c.what;
        EXPECT_EQ(ref == nullptr, c.status != noErr) << c.what;
    }
    presses.clear();
    ASSERT_TRUE(server.press({ "ctrl+shift+super+1" }));
    EXPECT_TRUE(spinUntil([&] { return presses.size() == 1; }));
}

TEST_F(X11HotkeysTest, LosingTheServerIsReportedOnce)
{
    auto service = connect();
    ASSERT_TRUE(service);
    registerAltDigits(*service);
    StderrCapture capture;
    const std::string line = "orvanemenu: lost the connection to the X server; global shortcuts stop working (keys "
                             "bound to orvanemenu --slot 1 ... orvanemenu --slot 5 in the desktop still work)\n";
    server.stop();
    EXPECT_TRUE(spinUntil([&] { return capture.text() == line; }));
    // A closed socket stays readable; had it stayed watched, the loop would spin and say it again.
    spinFor(500);
    EXPECT_EQ(capture.text(), line);
    EXPECT_EQ(service->registerEventHotKey(keyCodeForDigit(6), optionKey, {}, service->applicationEventTarget(), 0, nullptr),
        eventInternalErr);
}

TEST(ShortcutKeys, TranslatesTheDigitRowAndTheModifiers)
{
    struct Case {
        uint32_t keyCode;
        uint32_t modifiers;
        uint32_t keysym;
        const char* display;
        const char* portal;
    };
    const Case cases[] = {
        { keyCodeForDigit(1), optionKey, XK_1, "Alt+1", "ALT+1" },
        { keyCodeForDigit(4), optionKey, XK_4, "Alt+4", "ALT+4" },
        { keyCodeForDigit(5), optionKey, XK_5, "Alt+5", "ALT+5" },
        { keyCodeForDigit(6), optionKey, XK_6, "Alt+6", "ALT+6" },
        { keyCodeForDigit(0), 0, XK_0, "0", "0" },
        { keyCodeForDigit(2), controlKey, XK_2, "Ctrl+2", "CTRL+2" },
        { keyCodeForDigit(3), cmdKey | shiftKey | optionKey | controlKey, XK_3, "Ctrl+Alt+Shift+Super+3", "CTRL+ALT+SHIFT+LOGO+3" },
    };
    for (const Case& c : cases) {
        const std::optional<Shortcut> shortcut = translateShortcut(c.keyCode, c.modifiers);
        ASSERT_TRUE(shortcut) << c.display;
        EXPECT_EQ(shortcut->keysym, c.keysym) << c.display;
        EXPECT_EQ(displayName(*shortcut), c.display);
        EXPECT_EQ(portalTrigger(*shortcut), c.portal);
    }
    EXPECT_FALSE(translateShortcut(0, optionKey)) << "0 is the A key";
    EXPECT_FALSE(translateShortcut(36, optionKey)) << "Return";
    EXPECT_FALSE(translateShortcut(keyCodeForDigit(1), optionKey | alphaLock));
    EXPECT_FALSE(translateShortcut(keyCodeForDigit(1), rightOptionKey)) << "right-hand Option";
}

TEST(HotkeyEvents, CarryTheirIdentityOnlyAsTheDirectObject)
{
    const RegisteredHotkeyEvent event(EventHotKeyID { kSignature, 3 });
    EventHotKeyID id {};
    EXPECT_EQ(event.getParameter(kEventParamDirectObject, typeEventHotKeyID, sizeof id, &id), noErr);
    EXPECT_EQ(id.signature, kSignature);
    EXPECT_EQ(id.id, 3u);

    EventHotKeyID untouched { 1, 1 };
    EXPECT_EQ(event.getParameter(fourCharCode("kcod"), typeEventHotKeyID, sizeof untouched, &untouched),
        eventParameterNotFoundErr);
    EXPECT_EQ(event.getParameter(kEventParamDirectObject, fourCharCode("magn"), sizeof untouched, &untouched),
        eventParameterNotFoundErr);
    EXPECT_EQ(event.getParameter(kEventParamDirectObject, typeEventHotKeyID, 4, &untouched), paramErr);
    EXPECT_EQ(untouched.signature, 1u);
    EXPECT_EQ(untouched.id, 1u);
}

TEST(HotkeyHandlers, TheNewestHandlerComesFirstAndOnlyPressHandlersAreCalled)
{
    // The backend with nothing behind it is enough for the handler bookkeeping.
    class Loopback final : public HotkeyBackend {
    public:
        using HotkeyBackend::deliver;

    protected:
        OSStatus activate(const Registration&) override { return noErr; }
    } service;
    std::vector<EventHotKeyID> first, declining, other;
    auto decline = [](EventHandlerCall*, const HotkeyEvent* event, void* userData) -> OSStatus {
        recordPress(nullptr, event, userData);
        return eventNotHandledErr;
    };
    const EventTypeSpec pressed { kEventClassKeyboard, kEventHotKeyPressed };
    const EventTypeSpec released { kEventClassKeyboard, 6 };
    const EventTargetRef target = service.applicationEventTarget();
    EXPECT_EQ(service.installEventHandler(target, &recordPress, 1, &pressed, &first), noErr);
    EXPECT_EQ(service.installEventHandler(target, &recordPress, 1, &released, &other), noErr);
    EXPECT_EQ(service.installEventHandler(target, decline, 1, &pressed, &declining), noErr);
    EXPECT_EQ(service.installEventHandler(nullptr, &recordPress, 1, &pressed, &other), paramErr);
    EXPECT_EQ(service.installEventHandler(target, nullptr, 1, &pressed, &other), paramErr);

    service.deliver(EventHotKeyID { kSignature, 4 });
    EXPECT_EQ(idsOf(declining), std::vector<uint32_t> { 4 });
    EXPECT_EQ(idsOf(first), std::vector<uint32_t> { 4 }) << "a declined event goes on to the handler before";
    EXPECT_TRUE(other.empty());
}

} // namespace
} // namespace orvane::os
