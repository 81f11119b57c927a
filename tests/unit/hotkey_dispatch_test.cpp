/*
 * Drives HotkeyManager through a fake hot-key service and a fake defaults store. Creating the
 * manager binds five shortcuts, each with an action that the fake keeps; press() runs that action,
 * which reports the slot through onHotkeyPressed. The tests cover what is bound, presses without a
 * callback or manager, refused shortcuts, and a callback that clears itself while running.
 */
#include "fakes/FakeDefaultsStore.h"
#include "fakes/FakeHotkeyService.h"
#include "hotkeys/HotkeyManager.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orvane {
namespace {

using test::altDigit;
using test::FakeDefaultsStore;
using test::FakeHotkeyService;

// GoogleTest builds a new fixture for each test, so bindings, refusals and recorded presses start
// out empty.
class HotkeyDispatch : public ::testing::Test {
protected:
    // The caller must hold on to the returned pointer while pressing keys, or the presses are not
    // recorded.
    std::shared_ptr<HotkeyManager> makeManager()
    {
        auto manager = HotkeyManager::create(hotkeys, defaults);
        manager->onHotkeyPressed = [this](int slot) { pressed.push_back(slot); };
        return manager;
    }

    FakeHotkeyService hotkeys;
    FakeDefaultsStore defaults;
    std::vector<int> pressed;
};

TEST_F(HotkeyDispatch, CreationBindsAllFiveSlotsToAltAndTheirDigits)
{
    const auto manager = HotkeyManager::create(hotkeys, defaults);
    EXPECT_FALSE(manager->onHotkeyPressed);
    // Stops the test before the loop indexes bindings that might not exist.
    ASSERT_EQ(hotkeys.bindings.size(), 5u);
    for (int slot = 0; slot < 5; ++slot) {
        SCOPED_TRACE(slot);
        const auto& binding = hotkeys.bindings[std::size_t(slot)];
        EXPECT_EQ(binding.slot, slot);
        // Slots count from 0 and digits from 1, so slot 0 is Alt+1 and slot 4 is Alt+5.
        EXPECT_EQ(binding.shortcut, altDigit(slot + 1));
    }
    // Binding does not depend on the slot store.
    EXPECT_EQ(defaults.reads, 0);
    EXPECT_EQ(defaults.writes, 0);
}

TEST_F(HotkeyDispatch, EachAltDigitReportsItsSlotAndNothingElseIsBound)
{
    const auto manager = makeManager();
    struct Press {
        HotkeyShortcut shortcut;
        std::optional<int> slot; // none: the combination is not bound
    };
    // The rows with a bound digit but other modifiers show that the whole shortcut must match:
    // Alt+Shift+1 contains Alt+1 and still reaches nothing.
    const Press presses[] = {
        { altDigit(1), 0 },
        { altDigit(2), 1 },
        { altDigit(3), 2 },
        { altDigit(4), 3 },
        { altDigit(5), 4 },
        { altDigit(6), std::nullopt },
        { { 1, kHotkeySuper }, std::nullopt },
        { { 5, kHotkeyControl }, std::nullopt },
        { { 1, kHotkeyAlt | kHotkeyShift }, std::nullopt },
        { { 1, 0 }, std::nullopt },
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(testing::Message() << p.shortcut.digit << "/" << p.shortcut.modifiers);
        pressed.clear();
        EXPECT_EQ(hotkeys.press(p.shortcut), p.slot.has_value());
        // Comparing the whole list also catches a callback that runs twice for one press.
        EXPECT_EQ(pressed, p.slot ? std::vector<int> { *p.slot } : std::vector<int> {});
    }
}

TEST_F(HotkeyDispatch, APressWithoutCallbackOrManagerCallsNothing)
{
    auto manager = HotkeyManager::create(hotkeys, defaults);
    // Before any callback is set.
    EXPECT_TRUE(hotkeys.press(altDigit(1)));

    manager->onHotkeyPressed = [this](int slot) { pressed.push_back(slot); };
    EXPECT_TRUE(hotkeys.press(altDigit(2)));
    EXPECT_EQ(pressed, std::vector<int> { 1 });

    // Cleared again.
    manager->onHotkeyPressed = nullptr;
    EXPECT_TRUE(hotkeys.press(altDigit(3)));
    EXPECT_EQ(pressed, std::vector<int> { 1 });

    // The bindings hold the manager weakly: once it is gone, a press reaches nothing.
    manager->onHotkeyPressed = [this](int slot) { pressed.push_back(slot); };
    // Proves that reset() dropped the last owner; an action holding a shared pointer would keep
    // the manager alive.
    const std::weak_ptr<HotkeyManager> weak = manager;
    manager.reset();
    EXPECT_TRUE(weak.expired());
    // The fake still has the binding, so the press counts as handled although the manager is gone.
    EXPECT_TRUE(hotkeys.press(altDigit(4)));
    EXPECT_EQ(pressed, std::vector<int> { 1 });
}

TEST_F(HotkeyDispatch, UnassignedSlotStillReachesTheCallback)
{
    // Only slot 0 has a channel, yet Alt+4 must report slot 3: the manager does not filter out
    // empty slots.
    defaults.storeStrings(HotkeyManager::kDefaultsKey, { "orvane_pulse", "", "", "", "" });
    const auto manager = makeManager();
    EXPECT_TRUE(hotkeys.press(altDigit(4)));
    EXPECT_EQ(pressed, std::vector<int> { 3 });
}

TEST_F(HotkeyDispatch, AShortcutThatCannotBeHadLeavesTheOtherFourWorking)
{
    for (const auto why : { HotkeyBindResult::taken, HotkeyBindResult::unknownKey, HotkeyBindResult::refused,
             HotkeyBindResult::unavailable }) {
        SCOPED_TRACE(int(why));
        // Without this the second pass would find ten bindings, and index 2 would still be the
        // first pass's result.
        hotkeys.bindings.clear();
        hotkeys.refusals = { { altDigit(3), why } };
        pressed.clear();
        const auto manager = makeManager();
        ASSERT_EQ(hotkeys.bindings.size(), 5u);
        // The fake records refused bindings as well, so there are still five and Alt+3 sits at
        // index 2.
        EXPECT_EQ(hotkeys.bindings[2].result, why);
        EXPECT_EQ(hotkeys.bindings[3].shortcut, altDigit(4));
        EXPECT_EQ(hotkeys.bindings[4].shortcut, altDigit(5));

        // press() skips any binding whose result is not bound.
        EXPECT_FALSE(hotkeys.press(altDigit(3)));
        for (const int digit : { 1, 2, 4, 5 }) {
            hotkeys.press(altDigit(digit));
        }
        EXPECT_EQ(pressed, (std::vector<int> { 0, 1, 3, 4 }));
    }
}

// Set by the sentinel's destructor; outside the callback so reading it is always defined.
bool sentinelGone = false;
// Written by the callback after it has cleared itself, and read by the test once the press is
// over.
bool capturesAliveDuringCall = false;

struct Sentinel {
    ~Sentinel() { sentinelGone = true; }
};

TEST_F(HotkeyDispatch, ACallbackThatClearsItselfKeepsItsCapturesUntilItReturns)
{
    const auto manager = HotkeyManager::create(hotkeys, defaults);
    auto sentinel = std::make_shared<Sentinel>();
    sentinelGone = false;
    capturesAliveDuringCall = false;
    // Takes a raw pointer because a shared one, stored in the manager's own callback, would form a
    // cycle and keep the manager alive until the callback was cleared.
    manager->onHotkeyPressed = [sentinel, target = manager.get()](int) {
        target->onHotkeyPressed = nullptr;
        // If the manager ran its stored function directly, the assignment above could already have
        // destroyed the sentinel, and this would record false.
        capturesAliveDuringCall = !sentinelGone;
    };
    sentinel.reset(); // the callback holds the only reference now
    EXPECT_TRUE(hotkeys.press(altDigit(5)));
    EXPECT_TRUE(capturesAliveDuringCall);
    // Once the press returns no copy of the old callback may remain, so its captures are released.
    EXPECT_TRUE(sentinelGone);
    EXPECT_FALSE(manager->onHotkeyPressed);
}

} // namespace
} // namespace orvane
