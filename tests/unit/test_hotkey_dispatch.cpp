/*
 * Checks the way of a key press from the system to the callback. Creating a HotkeyManager installs
 * one event handler and registers Alt+1 to Alt+5, each with its slot number as the id; a press
 * makes the handler read that id from the event and pass it to onHotkeyPressed. The handler gets
 * no user data and finds the manager through the process-wide hotkeyManagerInstance, so the tests
 * also cover replacing and clearing that instance. Some tests press keys through the fake service,
 * others hand an event straight to the handler.
 */
#include "HotkeyManagerTest.h"
#include "fakes/FakeDefaultsStore.h"
#include "fakes/FakeHotkeyService.h"
#include "hotkeys/HotkeyManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {
namespace {

using test::FakeDefaultsStore;
using test::FakeHotkeyEvent;
using test::FakeHotkeyService;

constexpr uint32_t kORVM = 0x4F52564D; // 'O' 'R' 'V' 'M'

// Collects the reported slots in pressed, in the order of the calls, so a test can check both
// which slots arrived and how often.
class HotkeyDispatch : public test::HotkeyManagerTest {
protected:
    // The caller may drop the returned pointer, since the process-wide instance also owns the
    // manager. Several tests do so and then simply press keys.
    std::shared_ptr<HotkeyManager> makeManager()
    {
        auto manager = HotkeyManager::create(hotkeys, defaults);
        manager->onHotkeyPressed = [this](int64_t slot) { pressed.push_back(slot); };
        return manager;
    }

    FakeHotkeyService hotkeys;
    FakeDefaultsStore defaults;
    std::vector<int64_t> pressed;
};

TEST_F(HotkeyDispatch, CreationInstallsOneHandlerAndRegistersAllFiveKeysWithAlt)
{
    const auto manager = HotkeyManager::create(hotkeys, defaults);
    EXPECT_EQ(hotkeyManagerInstance, manager);
    EXPECT_FALSE(manager->onHotkeyPressed);

    ASSERT_EQ(hotkeys.installations.size(), 1u);
    const auto& installed = hotkeys.installations[0];
    EXPECT_EQ(installed.target, hotkeys.target());
    EXPECT_EQ(installed.handler, &hotkeyEventHandler);
    // No pointer travels with the handler, which is why it depends on the process-wide instance
    // when an event arrives.
    EXPECT_EQ(installed.userData, nullptr);
    ASSERT_EQ(installed.types.size(), 1u);
    EXPECT_EQ(installed.types[0].eventClass, 0x6B657962u); // 'keyb'
    EXPECT_EQ(installed.types[0].eventKind, 5u);

    ASSERT_EQ(hotkeys.registrations.size(), 5u);
    for (uint32_t slot = 0; slot < 5; ++slot) {
        SCOPED_TRACE(slot);
        const auto& r = hotkeys.registrations[slot];
        // Slots count from 0 and the digits from 1, so slot 0 is registered for the key 1 and slot
        // 4 for the key 5.
        EXPECT_EQ(r.keyCode, keyCodeForDigit(int(slot) + 1));
        EXPECT_EQ(r.modifiers, optionKey);
        EXPECT_EQ(r.id.signature, kORVM);
        EXPECT_EQ(r.id.id, slot);
        EXPECT_EQ(r.target, hotkeys.target());
        EXPECT_EQ(r.options, 0u);
        EXPECT_TRUE(r.placeWasEmpty);
    }
    // Registration does not depend on the slot store.
    EXPECT_EQ(defaults.reads, 0);
    EXPECT_EQ(defaults.writes, 0);
}

// A registration matches on key and modifiers together. Alt+1 reports slot 0, while Command+1 and
// a plain 1 stay free for other uses.
TEST_F(HotkeyDispatch, EachAltDigitReportsItsSlotAndNothingElseIsGrabbed)
{
    makeManager();
    struct Press {
        uint32_t keyCode;
        uint32_t modifiers;
        std::optional<int64_t> slot; // none: the combination is not registered
    };
    const Press presses[] = {
        { keyCodeForDigit(1), optionKey, 0 }, { keyCodeForDigit(2), optionKey, 1 }, { keyCodeForDigit(3), optionKey, 2 }, { keyCodeForDigit(4), optionKey, 3 }, { keyCodeForDigit(5), optionKey, 4 },
        { keyCodeForDigit(6), optionKey, std::nullopt }, // Alt+6
        { keyCodeForDigit(1), cmdKey, std::nullopt }, // Command+1
        { keyCodeForDigit(5), controlKey, std::nullopt }, // Control+5
        { keyCodeForDigit(1), 0, std::nullopt }, // plain 1
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(testing::Message() << p.keyCode << "/" << p.modifiers);
        pressed.clear();
        // The status is optional: it is empty when no registration matches and the handler is not
        // run, as opposed to a handler that ran and returned an error.
        const auto status = hotkeys.press(p.keyCode, p.modifiers);
        if (p.slot) {
            EXPECT_EQ(status, noErr);
            EXPECT_EQ(pressed, std::vector<int64_t> { *p.slot });
        } else {
            EXPECT_FALSE(status);
            EXPECT_TRUE(pressed.empty());
        }
    }
}

// The handler reads the id and passes it on without checking the signature or the range, so 7
// reaches the callback although only 0 to 4 are registered. The 32-bit id is widened as unsigned:
// 0xFFFFFFFF arrives as 4294967295, where a signed conversion would give -1. A failed read returns
// its own status and calls nothing, but a missing event gives eventNotHandledErr.
TEST_F(HotkeyDispatch, HandlerStatusesAndUncheckedIds)
{
    makeManager();
    struct Case {
        const char* name;
        bool absent;
        std::optional<EventHotKeyID> id;
        OSStatus readFailure;
        OSStatus expectedStatus;
        std::vector<int64_t> expectedSlots;
    };
    const Case cases[] = {
        { "absent event", true, std::nullopt, eventParameterNotFoundErr, eventNotHandledErr, {} },
        { "no identity", false, std::nullopt, eventParameterNotFoundErr, eventParameterNotFoundErr, {} },
        { "other read failure passed back unchanged", false, std::nullopt, -50, -50, {} },
        { "foreign signature still counts", false, EventHotKeyID { 0x41424344, 3 }, 0, noErr, { 3 } },
        { "zero signature", false, EventHotKeyID { 0, 1 }, 0, noErr, { 1 } },
        { "id beyond the five", false, EventHotKeyID { kORVM, 7 }, 0, noErr, { 7 } },
        { "largest id widened without sign", false, EventHotKeyID { kORVM, 0xFFFFFFFFu }, 0, noErr, { 4294967295LL } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pressed.clear();
        FakeHotkeyEvent event(c.id, c.readFailure);
        const auto status = hotkeys.deliver(c.absent ? nullptr : &event);
        EXPECT_EQ(status, c.expectedStatus);
        EXPECT_EQ(pressed, c.expectedSlots);
        if (!c.absent) {
            // The id is read exactly once per event, whether or not the read succeeds.
            EXPECT_EQ(event.reads, 1);
        }
    }
}

TEST_F(HotkeyDispatch, PressWithoutCallbackOrManagerIsHandledAndCallsNothing)
{
    // Created directly and not through makeManager, which would already have set a callback.
    const auto manager = HotkeyManager::create(hotkeys, defaults);
    // Before any callback is set.
    EXPECT_EQ(hotkeys.press(keyCodeForDigit(1), optionKey), noErr);

    manager->onHotkeyPressed = [this](int64_t slot) { pressed.push_back(slot); };
    EXPECT_EQ(hotkeys.press(keyCodeForDigit(2), optionKey), noErr);
    // The key 2 is slot 1. The list must stay at this single entry through the rest of the test.
    EXPECT_EQ(pressed, std::vector<int64_t> { 1 });

    // Cleared again.
    manager->onHotkeyPressed = nullptr;
    EXPECT_EQ(hotkeys.press(keyCodeForDigit(3), optionKey), noErr);
    EXPECT_EQ(pressed, std::vector<int64_t> { 1 });

    // No process-wide manager at all: the read still happens, then the event counts as handled.
    resetHotkeyManagerInstance();
    FakeHotkeyEvent event(EventHotKeyID { kORVM, 2 });
    // Calls the handler itself, so the result depends on the empty instance and not on how the
    // fake service delivers a press.
    EXPECT_EQ(hotkeyEventHandler(nullptr, &event, nullptr), noErr);
    EXPECT_EQ(event.reads, 1);
    EXPECT_EQ(pressed, std::vector<int64_t> { 1 });
}

// The dispatch never consults the store, so the callback also receives slots that have no station.
// Slot 3 is empty here and still arrives; whoever sets the callback has to expect that.
TEST_F(HotkeyDispatch, UnassignedSlotStillReachesTheCallback)
{
    defaults.storeStrings(HotkeyManager::kDefaultsKey, { "orvane_pulse", "", "", "", "" });
    makeManager();
    EXPECT_EQ(hotkeys.press(keyCodeForDigit(4), optionKey), noErr);
    EXPECT_EQ(pressed, std::vector<int64_t> { 3 });
}

// One refused registration must not stop the loop or shift the numbering: with the key 3 refused,
// the keys 4 and 5 still report slots 3 and 4.
TEST_F(HotkeyDispatch, ARefusedKeyLeavesTheOtherFourWorking)
{
    hotkeys.refusedKeyCodes = { keyCodeForDigit(3) };
    makeManager();
    ASSERT_EQ(hotkeys.registrations.size(), 5u);
    EXPECT_FALSE(hotkeys.registrations[2].succeeded);
    EXPECT_EQ(hotkeys.registrations[3].keyCode, keyCodeForDigit(4));
    EXPECT_EQ(hotkeys.registrations[4].keyCode, keyCodeForDigit(5));

    EXPECT_FALSE(hotkeys.press(keyCodeForDigit(3), optionKey));
    for (const int digit : { 1, 2, 4, 5 }) {
        hotkeys.press(keyCodeForDigit(digit), optionKey);
    }
    EXPECT_EQ(pressed, (std::vector<int64_t> { 0, 1, 3, 4 }));
}

// Creating a manager replaces the process-wide instance and with it the last reference to the
// previous one. The old callback must then stay silent.
TEST_F(HotkeyDispatch, ANewManagerTakesOverTheInstanceAndReleasesTheOldOne)
{
    // Only a weak reference is kept, because a shared one held here would keep the first manager
    // alive and hide whether the replacement released it.
    std::weak_ptr<HotkeyManager> first = makeManager();
    EXPECT_FALSE(first.expired()) << "the process-wide instance keeps the manager alive";

    std::vector<int64_t> second;
    const auto replacement = HotkeyManager::create(hotkeys, defaults);
    replacement->onHotkeyPressed = [&second](int64_t slot) { second.push_back(slot); };
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(hotkeyManagerInstance, replacement);

    FakeHotkeyEvent event(EventHotKeyID { kORVM, 4 });
    EXPECT_EQ(hotkeyEventHandler(nullptr, &event, nullptr), noErr);
    EXPECT_TRUE(pressed.empty());
    EXPECT_EQ(second, std::vector<int64_t> { 4 });
}

// Set by the sentinel's destructor; outside the callback so reading it is always defined.
bool sentinelGone = false;
// Written inside the callback but stored outside its captures, which may be gone by the time the
// test reads it.
bool capturesAliveDuringCall = false;

// Held through a shared_ptr, so copying the callback does not destroy a Sentinel; the flag is set
// only when the last copy of the callback goes.
struct Sentinel {
    ~Sentinel() { sentinelGone = true; }
};

// A callback may clear onHotkeyPressed while it is running. Without a reference held for the
// length of the call, that assignment would destroy the running callable and its captures halfway
// through.
TEST_F(HotkeyDispatch, ACallbackThatClearsItselfKeepsItsCapturesUntilItReturns)
{
    const auto manager = HotkeyManager::create(hotkeys, defaults);
    auto sentinel = std::make_shared<Sentinel>();
    // These flags are globals and keep their values between runs of the test, so they are reset
    // before use.
    sentinelGone = false;
    capturesAliveDuringCall = false;
    // The manager is captured as a raw pointer, since a shared one would make it own itself
    // through its callback for as long as that is set.
    manager->onHotkeyPressed = [sentinel, target = manager.get()](int64_t) {
        target->onHotkeyPressed = nullptr;
        capturesAliveDuringCall = !sentinelGone;
    };
    sentinel.reset(); // the callback holds the only reference now
    EXPECT_EQ(hotkeys.press(keyCodeForDigit(5), optionKey), noErr);
    EXPECT_TRUE(capturesAliveDuringCall);
    // Once the press is over the captures must be released, so keeping them for the call must not
    // turn into keeping them for good.
    EXPECT_TRUE(sentinelGone);
    EXPECT_FALSE(manager->onHotkeyPressed);
}

} // namespace
} // namespace orvane
